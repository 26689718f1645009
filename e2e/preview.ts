// `node e2e/preview.mjs ACCOUNT_ORIGIN [PORT]`: serves the page's preview build with
// "/__point-at-fake", which points the page's account service and sign-in page at the fake.
// `make demo` runs it; it prints the preview's address and runs until stopped.
import { pageDist } from "./support/paths.ts";
import { StaticServer } from "./support/static-server.ts";

const [account, port] = process.argv.slice(2);
if (!account) {
  process.stderr.write("usage: preview.ts ACCOUNT_ORIGIN [PORT]\n");
  process.exit(2);
}
const server = await StaticServer.start(pageDist, { plexTv: account, plexApp: account }, Number(port ?? 0));
process.stdout.write(`${server.origin}\n`);
const stop = () => void server.stop().then(() => process.exit(0));
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
