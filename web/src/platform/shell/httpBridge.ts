// The page side of the shell's HTTP plugin: a fetch-compatible function whose body streams
// in chunks from the native client.
import { invokeCommand } from "../commands";

interface Head {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  bodyId: number | string;
}

let nextRequestId = 1;

function toBase64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

function fromBase64(text: string): Uint8Array {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

async function bodyBase64(body: BodyInit | null | undefined): Promise<string | null> {
  if (body == null) return null;
  return toBase64(new Uint8Array(await new Response(body).arrayBuffer()));
}

function abortError(): DOMException {
  return new DOMException("The request was aborted.", "AbortError");
}

export async function bridgeFetch(input: string, init: RequestInit = {}): Promise<Response> {
  const signal = init.signal ?? undefined;
  if (signal?.aborted) throw abortError();
  const requestId = nextRequestId++;
  const cancel = () => void invokeCommand("plugin:http|fetch_cancel", { requestId }).catch(() => {});
  signal?.addEventListener("abort", cancel, { once: true });
  let head: Head;
  try {
    head = await invokeCommand<Head>("plugin:http|fetch", {
      method: (init.method ?? "GET").toUpperCase(),
      url: input,
      headers: [...new Headers(init.headers).entries()],
      body: await bodyBase64(init.body),
      requestId,
    });
  } catch (error) {
    if (signal?.aborted) throw abortError();
    throw new TypeError(typeof error === "string" ? error : String(error));
  } finally {
    signal?.removeEventListener("abort", cancel);
  }
  const bodyId = head.bodyId;
  const dropBody = () => void invokeCommand("plugin:http|fetch_cancel_body", { bodyId }).catch(() => {});
  let finished = false;
  const stream = new ReadableStream<Uint8Array>({
    async pull(controller) {
      if (signal?.aborted) {
        finished = true;
        dropBody();
        controller.error(abortError());
        return;
      }
      try {
        const piece = await invokeCommand<{ chunk: string; done: boolean }>("plugin:http|fetch_read_body", { bodyId });
        if (piece.chunk) controller.enqueue(fromBase64(piece.chunk));
        if (piece.done) {
          finished = true;
          controller.close();
        }
      } catch (error) {
        finished = true;
        controller.error(signal?.aborted ? abortError() : new TypeError(String(error)));
      }
    },
    cancel() {
      if (!finished) dropBody();
    },
  });
  signal?.addEventListener("abort", () => {
    if (!finished) {
      finished = true;
      dropBody();
    }
  }, { once: true });
  const nullBody = [101, 204, 205, 304].includes(head.status);
  if (nullBody) {
    finished = true;
    dropBody();
  }
  const response = new Response(nullBody ? null : stream, {
    status: head.status,
    statusText: head.statusText,
    headers: head.headers,
  });
  Object.defineProperty(response, "url", { value: head.url });
  return response;
}
