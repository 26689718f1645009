// The devices the server knows (GET /devices, DELETE /devices/{id}).
import { route, sendEmpty, sendJson, sendText, type Route } from "./http.ts";
import { BASE_TIME } from "./library.ts";

export type Device = { id: number; name: string; platform: string; clientIdentifier: string; createdAt: number };

const initialDevices = (): Device[] => [
  { id: 11, name: "Living Room TV", platform: "webOS", clientIdentifier: "lg-7f3a", createdAt: BASE_TIME - 300 * 86_400 },
  { id: 12, name: "Kit's iPhone", platform: "iOS", clientIdentifier: "ios-kit-22", createdAt: BASE_TIME - 40 * 86_400 },
  { id: 13, name: "Chrome", platform: "Linux", clientIdentifier: "web-chrome-91", createdAt: BASE_TIME - 5 * 86_400 },
  { id: 14, name: "", platform: "Android", clientIdentifier: "android-0c1d", createdAt: BASE_TIME - 90 * 86_400 },
  { id: 15, name: "Study Laptop", platform: "", clientIdentifier: "lumaret-study", createdAt: BASE_TIME - 2 * 86_400 },
];

export class Devices {
  list = initialDevices();

  reset(): void {
    this.list = initialDevices();
  }

  name(id: number): string {
    return this.list.find((d) => d.id === id)?.name ?? "";
  }

  routes(): Route[] {
    return [
      route("GET", /^\/devices$/, (ex) => sendJson(ex, 200, { MediaContainer: { size: this.list.length, Device: this.list } })),
      route("DELETE", /^\/devices\/(\d+)$/, (ex, [id]) => {
        const before = this.list.length;
        this.list = this.list.filter((d) => d.id !== Number(id));
        return this.list.length < before ? sendEmpty(ex, 200) : sendText(ex, 404, "Not Found");
      }),
    ];
  }
}
