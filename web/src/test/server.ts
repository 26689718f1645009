// A loopback HTTP server for tests: each route answers with a handler; requests are recorded.
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export interface Recorded {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: IncomingMessage["headers"];
}

export type Handler = (req: IncomingMessage, res: ServerResponse, url: URL) => void;

export async function startServer(routes: Record<string, Handler>) {
  const log: Recorded[] = [];
  const open = new Set<ServerResponse>();
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://localhost");
    log.push({ method: req.method ?? "", path: url.pathname, query: url.searchParams, headers: req.headers });
    open.add(res);
    res.on("close", () => open.delete(res));
    const handler = routes[`${req.method} ${url.pathname}`] ?? routes[url.pathname];
    if (handler) handler(req, res, url);
    else json(res, 404, {});
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    log,
    async close() {
      for (const res of open) res.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

export function json(res: ServerResponse, status: number, body: unknown) {
  res.writeHead(status, { "Content-Type": "application/json" });
  res.end(JSON.stringify(body));
}
