// Command line: starts the fake Plex services and prints their addresses as one JSON line on
// standard output. Runs until it is sent SIGINT or SIGTERM.
import { readFileSync } from "node:fs";
import { parseArgs } from "node:util";
import { startFakePlex, type FakeOptions } from "./fake.ts";

const USAGE = `fake-plex [options]
  --host ADDR            loopback address to listen on (127.0.0.1, ::1 or localhost; default 127.0.0.1)
  --account-port N       port of the account service and the control API (default: a free one)
  --port ID=N            fixed port of one server listener, such as home.local=32400 (repeatable)
  --scenario FILE        servers and users from a JSON file instead of the built-in ones
  --seed N               library seed
  --movies N --shows N   library size per server (default 48 movies, 12 shows)
  --seasons N            most seasons per show (default 3)
  --episodes N           most episodes per season (default 8)
  --versions N           how many movies (the first made) have a second version (default 0)
  --large                a library of 50000 movies and 500 shows (benchmarks); --movies and --shows still apply
  --approve-after N      approve a PIN on its Nth check (default: only when approved explicitly)
  --help`;

function count(name: string, text: string | undefined): number | undefined {
  if (text === undefined) return undefined;
  if (!/^\d+$/.test(text)) throw new Error(`--${name} takes a whole number, not "${text}"`);
  return Number(text);
}

function optionsFrom(argv: string[]): FakeOptions | undefined {
  const { values } = parseArgs({
    args: argv,
    options: {
      host: { type: "string" },
      "account-port": { type: "string" },
      port: { type: "string", multiple: true },
      scenario: { type: "string" },
      seed: { type: "string" },
      movies: { type: "string" },
      shows: { type: "string" },
      seasons: { type: "string" },
      episodes: { type: "string" },
      versions: { type: "string" },
      large: { type: "boolean" },
      "approve-after": { type: "string" },
      help: { type: "boolean" },
    },
    strict: true,
  });
  if (values.help) return undefined;
  const ports: Record<string, number> = {};
  for (const entry of values.port ?? []) {
    const m = /^([a-z0-9-]+\.(?:local|remote|relay))=(\d+)$/.exec(entry);
    if (!m) throw new Error(`--port takes ID=N such as home.local=32400, not "${entry}"`);
    ports[m[1]] = Number(m[2]);
  }
  const large = values.large ? { movies: 50_000, shows: 500 } : {};
  const given = Object.fromEntries(
    (["seed", "movies", "shows", "seasons", "episodes", "versions"] as const)
      .map((k) => [k, count(k, values[k])] as const)
      .filter(([, v]) => v !== undefined),
  );
  const library = { ...large, ...given };
  return {
    host: values.host,
    accountPort: count("account-port", values["account-port"]),
    ports,
    library,
    scenario: values.scenario ? JSON.parse(readFileSync(values.scenario, "utf8")) : undefined,
    approveAfterPolls: count("approve-after", values["approve-after"]) ?? null,
  };
}

async function main(): Promise<void> {
  let options: FakeOptions | undefined;
  try {
    options = optionsFrom(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`fake-plex: ${error instanceof Error ? error.message : String(error)}\n${USAGE}\n`);
    process.exit(2);
  }
  if (!options) {
    process.stdout.write(`${USAGE}\n`);
    return;
  }
  const fake = await startFakePlex(options);
  process.stdout.write(`${JSON.stringify(fake.addresses)}\n`);
  const stop = () => void fake.close().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

main().catch((error: unknown) => {
  process.stderr.write(`fake-plex: ${error instanceof Error ? (error.stack ?? error.message) : String(error)}\n`);
  process.exit(1);
});
