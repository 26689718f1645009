// The account state that decides which screen the page shows, and the actions that change it.
import { create } from "zustand";
import { getAppInfo } from "../platform/appInfo";
import { isDesktopShell } from "../platform/bridge";
import { secretStore } from "../platform/secrets";
import { setClientInfo } from "../plex/clientInfo";
import { PlexError, errorMessage } from "../plex/request";
import { ServerClient } from "../plex/serverClient";
import {
  NotPlexError,
  ReplacedServerError,
  connectResource,
  identifyServer,
  notPlexServerMessage,
  probeManualAddress,
  replacedServerMessage as replacedAtMessage,
} from "./connection";
import { fetchResources, fetchUser, signOutAccount, type PlexResource, type PlexUser } from "./plexAccount";
import { forgetServerToken, saveServer, savedServer, savedServerToken, storeServerToken, type SavedServer } from "./savedServer";
import { forgetRecentSearches } from "../library/recentSearches";

export type AccountStatus = "loading" | "signed-out" | "connecting" | "choose-server" | "offline" | "ready";

export const expiredMessage = "Your Plex session has expired. Sign in again.";
export const offlineMessage = "Lumaret cannot reach Plex right now. Downloaded titles are still available.";
export const noServersMessage = "No Plex Media Servers are available to this account.";
export const lostServerMessage = (name: string) => `Lumaret lost the connection to ${name}. Downloaded titles are still available.`;
export const refusedTokenMessage = (name: string) => `${name} no longer accepts the saved access token. Connect again or sign in.`;
const savedName = (server: SavedServer) => server.name || "the saved server";
export const replacedServerMessage = (server: SavedServer) => replacedAtMessage(server.uri, savedName(server));
const notPlexSavedMessage = (server: SavedServer) => notPlexServerMessage(server.uri, savedName(server));
const keyringRefusedMessage = (error: unknown) => `Lumaret could not remove the saved sign-in: ${errorMessage(error)}`;

interface AccountState {
  status: AccountStatus;
  error: string;
  accountToken: string | null;
  user: PlexUser | null;
  resources: PlexResource[];
  server: ServerClient | null;
  connection: { local: boolean; relay: boolean } | null;
  /** The screen whose connection is running (a manual one from sign-in, a choice on the chooser); it stays up. */
  connectingFrom: "sign-in" | "chooser" | null;
  /** A sign-out is under way (the account service and the keyring can be slow). */
  signingOut: boolean;
  /** The screen whose "Downloaded titles" showed the offline screen; null when a start ended there. */
  offlineFrom: "sign-in" | "chooser" | null;
  init(): Promise<void>;
  completeSignIn(token: string): Promise<void>;
  refreshResources(): Promise<PlexResource[]>;
  chooseServer(resource: PlexResource): Promise<void>;
  connectManual(address: string, token: string): Promise<void>;
  switchUser(token: string): Promise<void>;
  showServerPicker(): void;
  keepServer(): void;
  /** The offline screen with the downloaded titles, from a screen without a server. */
  showDownloads(): void;
  /** Back from those downloaded titles to the screen that showed them, as it was. */
  leaveDownloads(): void;
  /** The connected server stopped answering: the offline screen says so and offers Try again. */
  connectionLost(server: ServerClient): void;
  signOut(): Promise<void>;
}

/** Thrown inside an action that a newer action has replaced; it writes nothing more. */
class Superseded extends Error {}

/** Thrown at a start when the saved address answers as another server than the saved one. */
class ServerReplaced extends Error {}

const refused = (error: unknown) => error instanceof PlexError && (error.status === 401 || error.status === 403);

// Every action that changes the connection takes a new generation; an older one stops writing.
let generation = 0;

const nativeStepLimit = 15000;

/** A native step (the application facts) that does not answer must not hold the start forever. */
function bounded<T>(promise: Promise<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error("The desktop program did not answer in time. Try again.")),
      nativeStepLimit,
    );
    promise.then(resolve, reject).finally(() => clearTimeout(timer));
  });
}

function sortResources(list: PlexResource[]): PlexResource[] {
  return [...list].sort(
    (a, b) => Number(b.owned) - Number(a.owned) || Number(b.presence) - Number(a.presence) || a.name.localeCompare(b.name),
  );
}

/** What a signed-out page holds: nothing of the account or the server it had. */
const signedOut = {
  status: "signed-out",
  accountToken: null,
  user: null,
  server: null,
  resources: [],
  connection: null,
  offlineFrom: null,
} satisfies Partial<AccountState>;

/**
 * Removes from disk what a signed-out page must not find again. The saved server goes first:
 * without it no stored token is used, even when the keyring then refuses to delete.
 */
async function forgetSignIn(): Promise<void> {
  saveServer(null);
  forgetRecentSearches();
  await Promise.all([secretStore.delete("account-token"), forgetServerToken()]);
}

const sentences = (...texts: string[]) => texts.filter(Boolean).join(" ");

const quietly = (action: () => Promise<void>) =>
  action().catch((error) => {
    if (!(error instanceof Superseded)) throw error;
  });

export const useAccountStore = create<AccountState>()((set, get) => {
  const write = (g: number, partial: Partial<AccountState>) => {
    if (g !== generation) throw new Superseded();
    set({ connectingFrom: null, offlineFrom: null, ...partial });
  };
  const check = (g: number) => {
    if (g !== generation) throw new Superseded();
  };

  /** `expectedId`: the server the token was stored for; any other one that answers is not stored. */
  async function connectManualWith(g: number, address: string, token: string, expectedId?: string): Promise<void> {
    const fromSignIn = get().status === "signed-out";
    write(g, { status: "connecting", error: "", connectingFrom: fromSignIn ? "sign-in" : null });
    try {
      const result = await probeManualAddress(address, token);
      if (expectedId !== undefined && result.machineId !== expectedId) throw new ServerReplaced();
      const owned = await fetchUser(token).then(() => true, () => false);
      const client = new ServerClient(result.uri, token, result.machineId, result.name, owned, result.local);
      check(g);
      // The token first: a keyring that refuses it leaves the previous server with its own token.
      await storeServerToken(result.machineId, token);
      check(g);
      saveServer({ id: result.machineId, name: result.name, uri: result.uri, owned, manual: get().accountToken === null });
      write(g, { server: client, status: "ready", connection: { local: result.local, relay: false } });
    } catch (error) {
      if (fromSignIn && !(error instanceof Superseded)) write(g, { status: "signed-out", error: errorMessage(error) });
      throw error;
    }
  }

  async function chooseServerWith(g: number, resource: PlexResource): Promise<void> {
    // A choice on the chooser keeps the chooser up, with the row's spinner, until it settles.
    write(g, { status: "connecting", error: "", connectingFrom: get().status === "choose-server" ? "chooser" : null });
    const saved = savedServer();
    try {
      if (!resource.accessToken) throw new PlexError(`Plex gave no access token for ${resource.name}.`);
      const result = await connectResource(resource, saved?.id === resource.id ? saved.uri : null);
      const client = new ServerClient(
        result.uri, resource.accessToken, result.machineId, resource.name, resource.owned, result.local,
      );
      check(g);
      await storeServerToken(resource.id, resource.accessToken);
      check(g);
      saveServer({ id: resource.id, name: resource.name, uri: result.uri, owned: resource.owned });
      write(g, { server: client, status: "ready", connection: { local: result.local, relay: result.relay } });
    } catch (error) {
      if (error instanceof Superseded) throw error;
      if (error instanceof ReplacedServerError && saved) return serverReplacedWith(g, saved, get().accountToken, error.message);
      write(g, { status: "choose-server", error: errorMessage(error) });
    }
  }

  /** Every way into "signed-out" leaves on disk what signing out leaves: nothing of the sign-in. */
  async function signedOutWith(g: number, error: string): Promise<void> {
    check(g);
    const refusal = await forgetSignIn().then(() => "", keyringRefusedMessage);
    write(g, { ...signedOut, error: sentences(error, refusal) });
  }

  /**
   * Connects at a start to the saved server with a stored token. The address is asked first,
   * without a token, which server answers there: the token goes only to the one it was kept for.
   */
  async function reconnectSavedWith(g: number, saved: SavedServer, token: string): Promise<void> {
    const machineId = await identifyServer(saved.uri);
    check(g);
    if (machineId !== saved.id) throw new ServerReplaced();
    await connectManualWith(g, saved.uri, token, saved.id);
  }

  /**
   * Another server answers at the saved address: the saved pair is forgotten, never given to it.
   * The screen it ends on offers the downloaded titles, as every screen without a server does.
   */
  async function serverReplacedWith(
    g: number, saved: SavedServer, accountToken: string | null, error = replacedServerMessage(saved),
  ): Promise<void> {
    if (!accountToken) return signedOutWith(g, error);
    check(g);
    saveServer(null);
    const refusal = await forgetServerToken().then(
      () => "",
      (failure: unknown) => `Lumaret could not remove the saved access token: ${errorMessage(failure)}`,
    );
    write(g, {
      status: "choose-server", error: sentences(error, refusal), accountToken, server: null, connection: null,
    });
  }

  async function initWith(g: number): Promise<void> {
    let accountToken: string | null;
    let serverToken: string | null;
    const saved = savedServer();
    try {
      const info = await bounded(getAppInfo());
      setClientInfo(info.version, info.deviceName, info.osVersion);
      // The keyring may be asking the user to unlock it: wait as long as they take.
      accountToken = await secretStore.get("account-token");
      serverToken = saved ? await savedServerToken(saved) : null;
    } catch (error) {
      write(g, { status: "offline", error: errorMessage(error) });
      return;
    }

    if (saved?.manual && serverToken) {
      try {
        await reconnectSavedWith(g, saved, serverToken);
      } catch (error) {
        if (error instanceof Superseded) throw error;
        if (error instanceof ServerReplaced) return serverReplacedWith(g, saved, accountToken);
        // No token went out, so none was refused: the pair stays for Try again.
        if (error instanceof NotPlexError) return write(g, { status: "offline", error: notPlexSavedMessage(saved) });
        // A revoked token stays refused however often the user tries again: back to sign-in.
        if (refused(error)) return signedOutWith(g, refusedTokenMessage(saved.name || "The server"));
        write(g, { status: "offline", error: errorMessage(error) });
      }
      return;
    }
    if (!accountToken) return signedOutWith(g, "");

    write(g, { accountToken });
    try {
      write(g, { user: await fetchUser(accountToken) });
    } catch (error) {
      if (error instanceof Superseded) throw error;
      if (refused(error)) return signedOutWith(g, expiredMessage);
      // The account token goes to the saved server only when the account owns it.
      const token = serverToken || (saved?.owned ? accountToken : null);
      if (saved && token) {
        try {
          await reconnectSavedWith(g, saved, token);
          return;
        } catch (connectError) {
          if (connectError instanceof Superseded) throw connectError;
          if (connectError instanceof ServerReplaced) return serverReplacedWith(g, saved, accountToken);
          if (connectError instanceof NotPlexError) return write(g, { status: "offline", error: sentences(notPlexSavedMessage(saved), offlineMessage) });
        }
      }
      write(g, { status: "offline", error: offlineMessage });
      return;
    }

    let resources: PlexResource[];
    try {
      resources = await get().refreshResources();
    } catch (error) {
      // A list that could not be fetched is not an empty list: say why.
      write(g, { status: "choose-server", error: errorMessage(error) });
      return;
    }
    check(g);
    const pick = resources.find((r) => r.id === saved?.id) ?? (resources.length === 1 ? resources[0] : undefined);
    if (pick) await chooseServerWith(g, pick);
    else write(g, { status: "choose-server", error: resources.length > 0 ? "" : noServersMessage });
  }

  return {
    status: "loading",
    error: "",
    accountToken: null,
    user: null,
    resources: [],
    server: null,
    connection: null,
    connectingFrom: null,
    signingOut: false,
    offlineFrom: null,

    init: () => quietly(() => initWith(++generation)),

    completeSignIn: (token) =>
      quietly(async () => {
        const g = ++generation;
        await secretStore.set("account-token", token).catch((error: unknown) => {
          throw new Error(`Lumaret could not keep your sign-in in the system’s password store. The system said: “${errorMessage(error)}”`);
        });
        write(g, { accountToken: token, error: "", status: "connecting" });
        try {
          write(g, { user: await fetchUser(token) });
          const resources = await get().refreshResources();
          check(g);
          if (resources.length === 1) await chooseServerWith(g, resources[0]);
          else write(g, { status: "choose-server" });
        } catch (error) {
          if (!(error instanceof Superseded)) write(g, { status: "choose-server", error: errorMessage(error) });
          throw error;
        }
      }),

    async refreshResources() {
      const token = get().accountToken;
      if (!token) return [];
      const list = sortResources(await fetchResources(token));
      if (get().accountToken === token) set({ resources: list });
      return list;
    },

    chooseServer: (resource) => quietly(() => chooseServerWith(++generation, resource)),

    connectManual: (address, token) => quietly(() => connectManualWith(++generation, address, token)),

    switchUser: (token) =>
      quietly(async () => {
        const g = ++generation;
        await secretStore.set("account-token", token);
        saveServer(null);
        // The profile before has ended its session, as at sign-out: what it searched for goes.
        forgetRecentSearches();
        // Nothing of the profile before stays: its servers carry its tokens.
        write(g, { accountToken: token, user: null, server: null, resources: [], connection: null, status: "connecting" });
        await initWith(g);
      }),

    showServerPicker() {
      set({ status: "choose-server", error: "", offlineFrom: null });
      get().refreshResources().catch(() => {});
    },

    showDownloads() {
      generation++;
      set({ status: "offline", connectingFrom: null, offlineFrom: get().status === "signed-out" ? "sign-in" : "chooser" });
    },

    leaveDownloads() {
      const from = get().offlineFrom;
      if (get().status !== "offline" || !from) return;
      generation++;
      set({ status: from === "sign-in" ? "signed-out" : "choose-server", offlineFrom: null });
    },

    keepServer() {
      generation++;
      set({ status: "ready", error: "", connectingFrom: null, offlineFrom: null });
    },

    connectionLost(server) {
      if (get().server !== server || get().status !== "ready") return;
      generation++;
      set({ status: "offline", error: lostServerMessage(server.name), offlineFrom: null });
    },

    async signOut() {
      const g = ++generation;
      const token = get().accountToken;
      set({ signingOut: true });
      if (token && isDesktopShell) await signOutAccount(token);
      const deleted = await forgetSignIn().then(() => "", keyringRefusedMessage);
      set({ signingOut: false });
      if (g !== generation) return;
      set({ ...signedOut, error: deleted, connectingFrom: null });
    },
  };
});

/** The connected server; fails when there is none. */
export function currentServer(): ServerClient {
  const server = useAccountStore.getState().server;
  if (!server) throw new Error("No server connection");
  return server;
}
