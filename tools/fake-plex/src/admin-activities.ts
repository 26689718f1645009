// Background activities (scans, analysis, maintenance) that progress with the clock and end on
// their own, and the scheduled "butler" tasks that start them.
import { randomUUID } from "node:crypto";
import { route, sendEmpty, sendJson, sendText, type Route } from "./http.ts";

export type Activity = {
  uuid: string;
  type: string;
  title: string;
  subtitle: string;
  cancellable: boolean;
  startedAt: number;
  durationMs: number;
  /** Runs once when the activity ends by itself or is cancelled. */
  onEnd?: (cancelled: boolean) => void;
  /** A butler task's activity, stopped by "stop all". */
  butler?: string;
};

export class Activities {
  private running: Activity[] = [];
  /** How long a started activity runs; tests shorten it. */
  durationMs = 12_000;

  constructor(private readonly now: () => number = Date.now) {}

  start(fields: Omit<Activity, "uuid" | "startedAt" | "durationMs"> & { durationMs?: number }): Activity {
    const activity: Activity = { durationMs: this.durationMs, ...fields, uuid: randomUUID(), startedAt: this.now() };
    this.running.push(activity);
    // Ends on time even when nobody asks for the list, so the state it changes is current.
    setTimeout(() => this.list(), activity.durationMs + 5).unref();
    return activity;
  }

  /** The activities still running; those whose time is up end here. */
  list(): (Activity & { progress: number })[] {
    const now = this.now();
    for (const done of this.running.filter((a) => now - a.startedAt >= a.durationMs)) this.end(done, false);
    return this.running.map((a) => ({ ...a, progress: Math.min(99, Math.floor(((now - a.startedAt) / a.durationMs) * 100)) }));
  }

  cancel(uuid: string): boolean {
    const activity = this.list().find((a) => a.uuid === uuid);
    if (!activity || !activity.cancellable) return false;
    this.end(this.running.find((a) => a.uuid === uuid)!, true);
    return true;
  }

  stopButler(): number {
    const butler = this.running.filter((a) => a.butler);
    for (const a of butler) this.end(a, true);
    return butler.length;
  }

  reset(): void {
    this.running = [];
  }

  private end(activity: Activity, cancelled: boolean): void {
    this.running = this.running.filter((a) => a !== activity);
    activity.onEnd?.(cancelled);
  }
}

export const BUTLER_TASKS = [
  { name: "BackupDatabase", interval: 3, description: "Back up the server's database" },
  { name: "OptimizeDatabase", interval: 7, description: "Optimize the server's database" },
  { name: "CleanOldBundles", interval: 7, description: "Remove old metadata bundles" },
  { name: "RefreshLibraries", interval: 1, description: "Scan libraries for new files", title: "Refresh Libraries" },
  { name: "GenerateChapterThumbs", interval: 1, description: "Generate chapter thumbnails", enabled: false },
  { name: "DeepMediaAnalysis", interval: 1, description: "Analyze media for bitrate information" },
];

export function activityRoutes(activities: Activities): Route[] {
  return [
    route("GET", /^\/activities$/, (ex) => {
      const list = activities.list().map(({ uuid, type, title, subtitle, cancellable, progress }) => ({ uuid, type, cancellable, userID: 1, title, subtitle, progress }));
      sendJson(ex, 200, { MediaContainer: { size: list.length, Activity: list } });
    }),
    route("DELETE", /^\/activities\/([^/]+)$/, (ex, [uuid]) => (activities.cancel(uuid) ? sendEmpty(ex, 200) : sendText(ex, 404, "Not Found"))),
    // The real server answers the task list without a MediaContainer.
    route("GET", /^\/butler$/, (ex) =>
      sendJson(ex, 200, {
        ButlerTasks: {
          ButlerTask: BUTLER_TASKS.map((t) => ({ name: t.name, ...(t.title ? { title: t.title } : {}), description: t.description, interval: t.interval, enabled: t.enabled ?? true, scheduleRandomized: false })),
        },
      }),
    ),
    route("POST", /^\/butler\/([^/]+)$/, (ex, [name]) => {
      const task = BUTLER_TASKS.find((t) => t.name === name);
      if (!task) return sendText(ex, 404, "Not Found");
      activities.start({ type: "butler.task", title: task.title ?? name, subtitle: task.description, cancellable: true, butler: name });
      sendEmpty(ex, 200);
    }),
    route("DELETE", /^\/butler$/, (ex) => {
      activities.stopButler();
      sendEmpty(ex, 200);
    }),
  ];
}
