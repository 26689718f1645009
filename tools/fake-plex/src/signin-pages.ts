// The account service's web pages that the sign-in screen opens in a browser: "/auth" (a PIN
// passed in the address) and "/link" (a short code typed by the user). Each approves the PIN
// through the control API, standing in for the user signing in at Plex. As on the real page, the
// address's "clientID" must be the identifier of the app that made the PIN.
import { route, sendText, type Route } from "./http.ts";

const STYLE = `body{font-family:system-ui,sans-serif;background:#101214;color:#e8eaed;display:grid;place-items:center;min-height:100vh;margin:0}
main{background:#1b1e22;padding:32px 40px;border-radius:14px;max-width:440px}h1{font-size:20px}button,input{font:inherit;padding:8px 14px;border-radius:8px;border:1px solid #444}
button{background:#e5a00d;color:#111;border:0;cursor:pointer}code{font-size:18px;letter-spacing:2px}`;

const page = (title: string, body: string, script: string) =>
  `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title}</title><style>${STYLE}</style></head>` +
  `<body><main>${body}<p id="result" role="status"></p></main><script>${script}</script></body></html>`;

const APPROVE = `async function approve(pin){const r=await fetch('/__control/pins/approve',{method:'POST',headers:{'Content-Type':'application/json'},body:JSON.stringify(pin)});
document.getElementById('result').textContent=r.ok?'Approved. You can close this page.':(await r.json()).error;}`;

export function signInPageRoutes(): Route[] {
  return [
    route("GET", /^\/auth\/?$/, (ex) =>
      sendText(
        ex,
        200,
        page(
          "Sign in to the fake Plex",
          `<h1>Fake Plex sign-in</h1><p>Signing in <b id="product"></b> with code <code id="code"></code>.</p><button id="approve">Approve sign-in</button>`,
          `${APPROVE}const q=new URLSearchParams(location.hash.replace(/^#\\??/,''));
document.getElementById('code').textContent=q.get('code')||'';document.getElementById('product').textContent=q.get('context[device][product]')||'';
document.getElementById('approve').onclick=()=>approve({code:q.get('code')||'',clientIdentifier:q.get('clientID')||''});`,
        ),
        "text/html; charset=utf-8",
      ),
    ),
    route("GET", /^\/link\/?$/, (ex) =>
      sendText(
        ex,
        200,
        page(
          "Link a device to the fake Plex",
          `<h1>Link a device</h1><form id="f"><input id="code" autocomplete="off" placeholder="Code" aria-label="Code"> <button>Link</button></form>`,
          `${APPROVE}document.getElementById('f').onsubmit=(e)=>{e.preventDefault();approve({code:document.getElementById('code').value.trim().toUpperCase()});};`,
        ),
        "text/html; charset=utf-8",
      ),
    ),
  ];
}
