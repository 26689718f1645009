// The Plex account service: PIN sign-in, the user, the user's servers, home profiles, sign-out.
import { randomBytes } from "node:crypto";
import { route, sendAccount, sendEmpty, sendPlexError, type Exchange, type Route } from "./http.ts";
import type { MediaServer } from "./media-server.ts";
import type { UserSpec } from "./scenario.ts";

export type Pin = {
  id: number;
  code: string;
  strong: boolean;
  clientIdentifier: string;
  product: string;
  createdAt: number;
  expiresIn: number;
  checks: number;
  authToken: string | null;
};

const iso = (ms: number) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z");
const CODE_LETTERS = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

export type AccountSettings = {
  /** A PIN is approved (for the admin user) on this check; null: only when approved explicitly. */
  approveAfterPolls: number | null;
};

export class AccountService {
  readonly pins = new Map<number, Pin>();
  /** Account tokens that are valid now, by token: the user's id. */
  private readonly tokens = new Map<string, number>();
  private nextPin = 7001;

  constructor(
    readonly users: UserSpec[],
    readonly settings: AccountSettings,
    private readonly baseUrl: () => string,
  ) {}

  get admin(): UserSpec {
    return this.users.find((u) => u.admin)!;
  }

  userOf(token: string | undefined): UserSpec | undefined {
    const id = token === undefined ? undefined : this.tokens.get(token);
    return this.users.find((u) => u.id === id);
  }

  issueToken(user: UserSpec = this.admin): string {
    const token = `acct-${user.id}-${randomBytes(10).toString("hex")}`;
    this.tokens.set(token, user.id);
    return token;
  }

  /**
   * Approves a PIN (by id or code; the newest when neither is given) for a user. With a client
   * identifier, as the web sign-in page passes it, the PIN must be that client's.
   */
  approve(which: { id?: number; code?: string; user?: number; clientIdentifier?: string }): Pin {
    const pins = [...this.pins.values()];
    const pin =
      which.id !== undefined ? this.pins.get(which.id)
      : which.code !== undefined ? pins.find((p) => p.code === which.code)
      : pins[pins.length - 1];
    if (!pin) throw new Error("This code is unknown or has expired.");
    if (which.clientIdentifier !== undefined && which.clientIdentifier !== pin.clientIdentifier)
      throw new Error(which.clientIdentifier ? "This code was made by another app." : "The sign-in address has no client identifier.");
    const user = which.user === undefined ? this.admin : this.users.find((u) => u.id === which.user);
    if (!user) throw new Error("no such user");
    pin.authToken ??= this.issueToken(user);
    return pin;
  }

  reset(): void {
    this.pins.clear();
    this.tokens.clear();
  }

  routes(servers: () => MediaServer[]): Route[] {
    return [
      route("POST", /^\/api\/v2\/pins$/, (ex) => this.createPin(ex)),
      route("GET", /^\/api\/v2\/pins\/(\d+)$/, (ex, [id]) => this.checkPin(ex, Number(id))),
      route("GET", /^\/api\/v2\/user$/, (ex) => this.withUser(ex, (user, token) => sendAccount(ex, 200, this.userJson(user, token), "user"))),
      route("GET", /^\/api\/v2\/resources$/, (ex) => this.withUser(ex, (user) => sendAccount(ex, 200, this.resources(ex, user, servers()), "resources"))),
      route("GET", /^\/api\/v2\/home\/users$/, (ex) => this.withUser(ex, () => sendAccount(ex, 200, this.homeJson(), "home"))),
      route("POST", /^\/api\/v2\/home\/users\/([^/]+)\/switch$/, (ex, [uuid]) => this.withUser(ex, () => this.switchUser(ex, uuid))),
      route("DELETE", /^\/api\/v2\/users\/signout$/, (ex) =>
        this.withUser(ex, (_, token) => {
          this.tokens.delete(token);
          sendEmpty(ex, 204);
        }),
      ),
    ];
  }

  // The real service refuses its API without a client identifier.
  private withClient(ex: Exchange, then: (client: string) => void): void {
    const client = ex.header("X-Plex-Client-Identifier");
    if (!client) return sendPlexError(ex, 400, 1000, "X-Plex-Client-Identifier is missing");
    then(client);
  }

  private withUser(ex: Exchange, then: (user: UserSpec, token: string) => void): void {
    this.withClient(ex, () => {
      const token = ex.token();
      const user = this.userOf(token);
      if (!user || token === undefined) return sendPlexError(ex, 401, 1001, "User could not be authenticated");
      then(user, token);
    });
  }

  private createPin(ex: Exchange): void {
    this.withClient(ex, (client) => {
      const strong = ex.query.get("strong") === "1" || ex.query.get("strong") === "true";
      const length = strong ? 25 : 4;
      let code = "";
      for (const b of randomBytes(length)) code += CODE_LETTERS[b % CODE_LETTERS.length];
      const pin: Pin = {
        id: this.nextPin++, code, strong, clientIdentifier: client, product: ex.header("X-Plex-Product") ?? "",
        createdAt: Date.now(), expiresIn: strong ? 1800 : 900, checks: 0, authToken: null,
      };
      this.pins.set(pin.id, pin);
      sendAccount(ex, 201, this.pinJson(pin), "pin");
    });
  }

  private checkPin(ex: Exchange, id: number): void {
    this.withClient(ex, (client) => {
      const pin = this.pins.get(id);
      // A PIN belongs to the client that made it, and lapses after its time.
      if (!pin || pin.clientIdentifier !== client || Date.now() > pin.createdAt + pin.expiresIn * 1000)
        return sendPlexError(ex, 404, 1020, "Code not found or expired");
      pin.checks++;
      if (this.settings.approveAfterPolls !== null && pin.checks >= this.settings.approveAfterPolls) this.approve({ id });
      sendAccount(ex, 200, this.pinJson(pin), "pin");
    });
  }

  private pinJson(pin: Pin) {
    return {
      id: pin.id,
      code: pin.code,
      product: pin.product,
      trusted: false,
      clientIdentifier: pin.clientIdentifier,
      location: { code: "US", european_union_member: false, continent_code: "NA", country: "United States", city: "Loopback", time_zone: "UTC", postal_code: "00000", in_privacy_restricted_country: false, subdivisions: "" },
      expiresIn: Math.max(0, Math.round(pin.expiresIn - (Date.now() - pin.createdAt) / 1000)),
      createdAt: iso(pin.createdAt),
      expiresAt: iso(pin.createdAt + pin.expiresIn * 1000),
      authToken: pin.authToken,
      newRegistration: null,
    };
  }

  avatarUrl(user: UserSpec): string {
    return `${this.baseUrl()}/users/${user.uuid}/avatar`;
  }

  private userJson(user: UserSpec, token: string) {
    return {
      id: user.id,
      uuid: user.uuid,
      username: user.username,
      title: user.title,
      friendlyName: user.title,
      email: user.email,
      thumb: this.avatarUrl(user),
      locale: null,
      emailOnlyAuth: false,
      hasPassword: !user.guest,
      protected: user.pin !== undefined,
      home: true,
      homeAdmin: user.admin,
      homeSize: this.users.length,
      maxHomeSize: 15,
      restricted: user.restricted,
      guest: user.guest,
      anonymous: null,
      confirmed: true,
      country: "US",
      joinedAt: 1_600_000_000,
      mailingListStatus: "active",
      mailingListActive: false,
      scrobbleTypes: "",
      experimentalFeatures: false,
      twoFactorEnabled: false,
      backupCodesCreated: false,
      authToken: token,
      subscription: { active: user.admin, subscribedAt: "2021-03-04T10:00:00Z", status: user.admin ? "Active" : "Inactive", paymentService: "", plan: user.admin ? "lifetime" : "", features: [] },
      roles: [],
      entitlements: [],
      services: [],
      profile: { autoSelectAudio: true, defaultAudioLanguage: "en", defaultSubtitleLanguage: "en", autoSelectSubtitle: 0, defaultSubtitleAccessibility: 0, defaultSubtitleForced: 1 },
    };
  }

  private homeJson() {
    const guest = this.users.find((u) => u.guest);
    return {
      id: 5150,
      name: `${this.admin.title}'s Home`,
      guestUserID: guest?.id ?? null,
      guestUserUUID: guest?.uuid ?? null,
      guestEnabled: guest !== undefined,
      subscription: true,
      users: this.users.map((u) => ({
        id: u.id,
        uuid: u.uuid,
        title: u.title,
        username: u.username,
        email: u.email,
        friendlyName: u.title,
        thumb: this.avatarUrl(u),
        hasPassword: u.admin,
        restricted: u.restricted,
        updatedAt: 1_700_000_000,
        restrictionProfile: u.restricted ? "little_kid" : null,
        admin: u.admin,
        guest: u.guest,
        protected: u.pin !== undefined,
      })),
    };
  }

  private switchUser(ex: Exchange, uuid: string): void {
    const target = this.users.find((u) => u.uuid === uuid);
    if (!target) return sendPlexError(ex, 404, 1002, "User not found");
    if (target.pin !== undefined && ex.query.get("pin") !== target.pin) return sendPlexError(ex, 401, 1041, "Invalid PIN");
    const token = this.issueToken(target);
    sendAccount(ex, 201, this.userJson(target, token), "user");
  }

  // The servers as this user sees them: only the home's admin owns the admin's servers; a managed
  // profile gets a token of its own for each. Relay connections are listed on request only, and
  // with includeHttps=1 each address comes twice, https before plain http, as on the real service
  // (the fake's listeners speak plain HTTP, so the https ones fail as when a router blocks the
  // secure names).
  private resources(ex: Exchange, user: UserSpec, servers: MediaServer[]) {
    const created = iso(Date.UTC(2023, 4, 1));
    const seen = iso(Date.now());
    const https = ex.query.get("includeHttps") === "1";
    const relay = ex.query.get("includeRelay") === "1";
    const devices: unknown[] = servers.map((s) => {
      const owned = s.spec.owned && user.admin;
      const ownerTitle = s.spec.owned ? this.admin.title : (s.spec.sourceTitle ?? null);
      const listeners = s.listeners.filter((l) => relay || l.kind !== "relay");
      return {
        name: s.spec.name,
        product: "Plex Media Server",
        productVersion: s.spec.productVersion,
        platform: s.spec.platform || null,
        platformVersion: s.spec.platform ? "6.1" : null,
        device: s.spec.platform ? "PC" : null,
        clientIdentifier: s.machineIdentifier,
        createdAt: created,
        lastSeenAt: seen,
        provides: "server",
        ownerId: owned ? null : s.spec.owned ? this.admin.id : 2002,
        sourceTitle: owned ? null : ownerTitle,
        publicAddress: "203.0.113.7",
        accessToken: s.tokenFor(user),
        owned,
        home: !user.guest,
        synced: false,
        relay: true,
        presence: s.spec.presence,
        httpsRequired: false,
        publicAddressMatches: true,
        dnsRebindingProtection: false,
        natLoopbackSupported: false,
        connections: listeners.flatMap((l) => {
          const plain = { protocol: "http", address: "127.0.0.1", port: l.port, uri: l.uri, local: l.kind === "local", relay: l.kind === "relay", IPv6: false };
          return https ? [{ ...plain, protocol: "https", uri: l.uri.replace(/^http:/, "https:") }, plain] : [plain];
        }),
      };
    });
    // A player on the same account: the page keeps only entries that provide "server".
    devices.push({
      name: "Living Room TV", product: "Plex for Android (TV)", productVersion: "10.2.0", platform: "Android", platformVersion: "12",
      device: "SHIELD Android TV", clientIdentifier: "f1e2d3c4b5a69788", createdAt: created, lastSeenAt: seen,
      provides: "client,player,pubsub-player", ownerId: null, sourceTitle: null, publicAddress: "203.0.113.7",
      accessToken: "", owned: true, home: true, synced: false, relay: true, presence: true, httpsRequired: false,
      publicAddressMatches: true, dnsRebindingProtection: false, natLoopbackSupported: false, connections: [],
    });
    return devices;
  }
}
