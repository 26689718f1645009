// The maintenance window, and the scheduled tasks with Run now and Stop all.
import { useAccountStore } from "../account/accountStore";
import { PrefRow, SettingsSection } from "../settings/blocks";
import { Button } from "../ui/controls";
import { confirm } from "../ui/dialogs";
import { serverQuery } from "../ui/queryClient";
import { toast, toastError } from "../ui/toasts";
import { fetchButlerTasks, runButlerTask, stopButlerTasks, type ButlerTask } from "./api/prefs";
import { PrefsPanel } from "./PrefsPanel";
import { useBusy } from "./useBusy";

const taskDescription = (task: ButlerTask) =>
  [task.description, `Every ${task.interval} day${task.interval === 1 ? "" : "s"}`, task.enabled ? "" : "Disabled"].filter(Boolean).join(" · ");

export function ScheduledTab() {
  const server = useAccountStore((state) => state.server);
  const tasks = serverQuery(["butlerTasks"], fetchButlerTasks);
  const { busy, run } = useBusy();

  const start = (task: ButlerTask) =>
    run(task.name, async () => {
      try {
        await runButlerTask(server!, task.name);
        toast(`Started “${task.title}”`, "success");
      } catch (error) {
        toastError(error);
      }
    });
  const stopAll = async () => {
    if (!(await confirm("Stop all running tasks?", "Maintenance that is under way stops and runs again in the next window.", "Stop all", true))) return;
    await run("stop", async () => {
      try {
        await stopButlerTasks(server!);
        toast("Stopped running tasks", "success");
      } catch (error) {
        toastError(error);
      }
    });
  };

  return (
    <div className="admin-screen scheduled-tab">
      <PrefsPanel tab="scheduled" />
      <SettingsSection
        title="Tasks"
        description="Run maintenance now instead of waiting for the window."
        actions={<Button size="sm" icon="x" label="Stop all" busy={busy.has("stop")} onClick={() => void stopAll()} />}
      >
        {(tasks.data ?? []).map((task) => (
          <PrefRow
            key={task.name}
            label={task.title}
            description={taskDescription(task)}
            control={<Button size="sm" icon="play" label="Run now" busy={busy.has(task.name)} onClick={() => void start(task)} />}
          />
        ))}
      </SettingsSection>
    </div>
  );
}
