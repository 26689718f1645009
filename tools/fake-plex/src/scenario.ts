// Who and what the fake serves: the account's home users, and the servers with their
// connections. The default suits the demo and the tests; a JSON file can replace it.
import type { LibrarySize } from "./library.ts";

export type ConnectionKind = "local" | "remote" | "relay";

export type ConnectionSpec = {
  kind: ConnectionKind;
  /** The listener drops every connection, as an address that does not answer. */
  down?: boolean;
};

export type ServerSpec = {
  /** Short name used in listener ids ("home.local") and fault targets. */
  key: string;
  name: string;
  owned: boolean;
  /** Online as the account service reports it. */
  presence: boolean;
  /** The owner's name, for a server shared with the account. */
  sourceTitle?: string;
  platform: string;
  productVersion: string;
  connections: ConnectionSpec[];
  /** Library size and seed for this server, over the fake's defaults. */
  library?: Partial<LibrarySize>;
};

export type UserSpec = {
  id: number;
  uuid: string;
  username: string;
  title: string;
  email: string;
  /** The home's administrator: the account that signs in by PIN. */
  admin: boolean;
  restricted: boolean;
  guest: boolean;
  /** A profile PIN that a switch to this user must give. */
  pin?: string;
};

export type Scenario = { servers: ServerSpec[]; users: UserSpec[] };

export const DEFAULT_SCENARIO: Scenario = {
  servers: [
    {
      key: "home",
      name: "Lumaret Home",
      owned: true,
      presence: true,
      platform: "Linux",
      productVersion: "1.41.3.9314-a0bfb8370",
      connections: [{ kind: "local" }, { kind: "remote" }, { kind: "relay" }],
    },
    {
      key: "cabin",
      name: "Cabin",
      owned: false,
      presence: true,
      sourceTitle: "Robin",
      platform: "Windows",
      productVersion: "1.40.5.8921-836b34c27",
      connections: [{ kind: "local" }, { kind: "relay" }],
      library: { seed: 11, movies: 24, shows: 6 },
    },
    {
      key: "attic",
      name: "Attic NAS",
      owned: true,
      presence: false,
      platform: "",
      productVersion: "",
      connections: [{ kind: "local", down: true }],
      library: { seed: 13, movies: 6, shows: 2 },
    },
  ],
  users: [
    { id: 1001, uuid: "a3f1c2d4e5b60718", username: "ada", title: "Ada", email: "ada@example.com", admin: true, restricted: false, guest: false },
    { id: 1002, uuid: "b7e2d9c1a4f30826", username: "", title: "Kit", email: "", admin: false, restricted: true, guest: false, pin: "1234" },
    { id: 1003, uuid: "c9d8e7f6a5b40312", username: "", title: "Guest", email: "", admin: false, restricted: true, guest: true },
  ],
};

export function validateScenario(value: unknown): Scenario {
  const s = value as Scenario;
  if (!Array.isArray(s?.servers) || !Array.isArray(s?.users)) throw new Error('a scenario has "servers" and "users" lists');
  if (!s.users.some((u) => u.admin)) throw new Error("a scenario needs one admin user: the account that signs in");
  const keys = new Set<string>();
  for (const server of s.servers) {
    if (!/^[a-z0-9-]+$/.test(server.key ?? "") || keys.has(server.key)) throw new Error(`server key "${server.key}" must be unique, lower-case letters, digits and "-"`);
    keys.add(server.key);
    if (!server.connections?.length) throw new Error(`server "${server.key}" needs at least one connection`);
    const kinds = new Set<string>();
    for (const c of server.connections) {
      if (!["local", "remote", "relay"].includes(c.kind)) throw new Error(`connection kind "${c.kind}" is local, remote or relay`);
      if (kinds.has(c.kind)) throw new Error(`server "${server.key}" has two ${c.kind} connections`);
      kinds.add(c.kind);
    }
  }
  return s;
}
