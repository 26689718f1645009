// The bridge the page sees in the desktop program (docs/bridge.md); the fake bridge installs it.
interface Window {
  __LUMARET__?: {
    readonly label: "main" | "mini";
    readonly automation?: boolean;
    invoke(name: string, args?: unknown): Promise<unknown>;
    listen(event: string, handler: (payload: unknown) => void): () => void;
  };
}
