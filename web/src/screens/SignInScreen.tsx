import { useEffect, useRef, useState, type ReactNode } from "react";
import { useAccountStore } from "../account/accountStore";
import { checkPin, createPin, linkPageUrl, signInUrl, type Pin } from "../account/plexAccount";
import { openExternalUrl } from "../platform/files";
import { errorMessage } from "../plex/request";
import { Button, Spinner } from "../ui/controls";
import { Icon } from "../ui/Icon";
import { LogoMark } from "../ui/LogoMark";
import { DownloadsButton } from "./DownloadsButton";
import { completeAddress } from "./manualAddress";
import { WindowDragStrip } from "./WindowDragStrip";

type Step = "start" | "browser" | "code" | "manual";

export const pinPollInterval = 1500;
export const pinLifetime = 900000;

const linkPageText = () => linkPageUrl().replace(/^https?:\/\//, "");

export function AuthFrame({ width, logoSize, children }: { width: number; logoSize: number; children: ReactNode }) {
  // The window controls come after the card, so that Tab starts in the screen's content.
  return (
    <div className="auth-screen">
      <div className="auth-backdrop" />
      <div className="auth-card" style={{ maxWidth: width }}>
        <div className="auth-brand">
          <LogoMark size={logoSize} />
          <span className="brand-word">LUMARET</span>
        </div>
        {children}
      </div>
      <WindowDragStrip />
    </div>
  );
}

/**
 * A failure's box. `count` tells one failure from the next, so that a repeated failure is a new
 * alert that is announced again.
 */
export function ErrorBox({ text, count }: { text: string; count: number }) {
  return (
    <div key={count} className="error-box" role="alert">
      <Icon name="alert" size={16} />
      <span>{text}</span>
    </div>
  );
}

const browserFailure = (failure: unknown) => `Lumaret could not open your browser. The system said: “${errorMessage(failure)}”`;

const Waiting = ({ text }: { text: string }) => (
  <p className="waiting-line">
    <Spinner size={16} />
    {text}
  </p>
);

export function SignInScreen() {
  const completeSignIn = useAccountStore((state) => state.completeSignIn);
  const connectManual = useAccountStore((state) => state.connectManual);
  const [step, setStep] = useState<Step>("start");
  const [pin, setPin] = useState<Pin | null>(null);
  // An error belongs to the step it happened on and goes when the step changes.
  const [error, setErrorState] = useState(() => ({ text: useAccountStore.getState().error, count: 0 }));
  const setError = (text: string) => setErrorState((previous) => ({ text, count: previous.count + 1 }));
  const go = (next: Step) => {
    setStep(next);
    setError("");
  };
  const [busy, setBusy] = useState(false);
  const [address, setAddress] = useState("");
  const [token, setToken] = useState("");
  const poll = useRef<ReturnType<typeof setInterval> | null>(null);
  // Each sign-in takes a number; one that a newer sign-in (or leaving it) replaced while it
  // waited for its PIN or the browser starts nothing, so only one poll ever runs.
  const attempt = useRef(0);

  const endSignIn = () => {
    attempt.current++;
    if (poll.current) clearInterval(poll.current);
    poll.current = null;
  };
  useEffect(() => endSignIn, []);

  async function signIn(strong: boolean) {
    endSignIn();
    const mine = attempt.current;
    setError("");
    setBusy(true);
    try {
      const created = await createPin(strong);
      if (mine !== attempt.current) return;
      setPin(created);
      if (strong) {
        try {
          await openExternalUrl(signInUrl(created));
        } catch (failure) {
          // Waiting for a page that never opened would never end.
          if (mine === attempt.current) setError(`${browserFailure(failure)} Link with a code instead.`);
          return;
        }
        if (mine !== attempt.current) return;
      }
      setStep(strong ? "browser" : "code");
      const started = Date.now();
      let checking = false;
      poll.current = setInterval(async () => {
        if (Date.now() - started > pinLifetime) {
          endSignIn();
          go("start");
          setError("The sign-in request expired. Try again.");
          return;
        }
        if (checking) return;
        checking = true;
        try {
          const accountToken = await checkPin(created);
          // A check that was on its way when its sign-in was replaced or left counts for nothing.
          if (accountToken && mine === attempt.current) {
            endSignIn();
            await completeSignIn(accountToken).catch((failure) => {
              // Once the sign-in has begun, the chooser shows its outcome; a failure before
              // that (the token could not be kept) leaves this screen, which must say so.
              if (useAccountStore.getState().status !== "signed-out") return;
              go("start");
              setError(errorMessage(failure));
            });
          }
        } catch {
          // A failed check is tried again at the next tick.
        } finally {
          checking = false;
        }
      }, pinPollInterval);
    } catch (failure) {
      if (mine === attempt.current) setError(errorMessage(failure));
    } finally {
      if (mine === attempt.current) setBusy(false);
    }
  }

  async function connect() {
    setError("");
    setBusy(true);
    try {
      await connectManual(completeAddress(address), token.trim());
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  }

  const back = () => {
    endSignIn();
    go("start");
  };
  // Leaving for the manual form drops a sign-in still waiting for its PIN.
  const manual = () => {
    endSignIn();
    setBusy(false);
    go("manual");
  };

  let content: ReactNode;
  if (step === "browser") {
    content = (
      <>
        <h1>Continue in your browser</h1>
        <p className="auth-text">We opened Plex’s sign-in page. Lumaret continues automatically once you approve it.</p>
        <Waiting text=" Waiting for Plex…" />
        <Button icon="external" label="Open the page again" onClick={() => pin && openExternalUrl(signInUrl(pin)).catch((e) => setError(browserFailure(e)))} />
        <button type="button" className="text-link" onClick={back}>Cancel</button>
      </>
    );
  } else if (step === "code" && pin) {
    content = (
      <>
        <h1>Link Lumaret</h1>
        <p className="auth-text">
          On any device, go to <strong>{linkPageText()}</strong> and enter this code:
        </p>
        <p className="pin-code selectable">{pin.code}</p>
        <Waiting text=" Waiting for Plex…" />
        <Button icon="external" label={`Open ${linkPageText()}`} onClick={() => openExternalUrl(linkPageUrl()).catch((e) => setError(browserFailure(e)))} />
        <button type="button" className="text-link" onClick={back}>Back</button>
      </>
    );
  } else if (step === "manual") {
    content = (
      <>
        <h1>Connect to a server</h1>
        <p className="auth-text">Enter a Plex Media Server address and an access token. Account features such as profiles need a full sign-in.</p>
        <form
          className="auth-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (address && token && !busy) void connect();
          }}
        >
          <label className="field">
            <span className="field-label">Server address</span>
            <input autoFocus value={address} placeholder="192.168.1.20:32400" onChange={(e) => setAddress(e.target.value)} />
          </label>
          <label className="field">
            <span className="field-label">Access token</span>
            <input type="password" value={token} onChange={(e) => setToken(e.target.value)} />
          </label>
          <Button type="submit" variant="primary" label="Connect" busy={busy} disabled={!address || !token} />
        </form>
        <button type="button" className="text-link" onClick={() => go("start")}>Back</button>
      </>
    );
  } else {
    content = (
      <>
        <h1>Your Plex library, front and center.</h1>
        <p className="auth-text">Sign in with your Plex account to browse and play everything on your servers.</p>
        <Button variant="primary" size="lg" icon="external" label="Sign in with Plex" busy={busy} onClick={() => signIn(true)} />
        <button type="button" className="text-link" onClick={() => signIn(false)}>
          Have a code? Link with {linkPageText()} instead
        </button>
        <DownloadsButton />
      </>
    );
  }

  return (
    <AuthFrame width={480} logoSize={46}>
      <div className="auth-step">{content}</div>
      {step === "start" && (
        <button type="button" className="auth-manual" onClick={manual}>
          Connect to a server manually
        </button>
      )}
      {/* Last in the card, which stays put at the top: an appearing message moves no button. */}
      {error.text && <ErrorBox text={error.text} count={error.count} />}
    </AuthFrame>
  );
}
