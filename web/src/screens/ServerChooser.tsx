import { useEffect, useState, type KeyboardEvent } from "react";
import { useAccountStore } from "../account/accountStore";
import type { PlexResource } from "../account/plexAccount";
import { useNavStore } from "../nav/navStore";
import { errorMessage } from "../plex/request";
import { Button, Spinner } from "../ui/controls";
import { Icon } from "../ui/Icon";
import { DownloadsButton } from "./DownloadsButton";
import { AuthFrame } from "./SignInScreen";

export function serverDetails(resource: PlexResource): string {
  const owner = resource.owned ? "Your server" : `Shared by ${resource.sourceTitle || "a friend"}`;
  const version = resource.productVersion ? ` · ${resource.productVersion.split("-")[0]}` : "";
  return `${owner} · ${resource.platform || "Plex Media Server"}${version}`;
}

export function ServerChooser() {
  const { resources, status, error, user, server, signingOut } = useAccountStore();
  const [connectingId, setConnectingId] = useState("");
  const [refreshing, setRefreshing] = useState(false);
  const [refreshError, setRefreshError] = useState("");

  const refresh = async (quiet = false) => {
    setRefreshing(true);
    setRefreshError("");
    try {
      await useAccountStore.getState().refreshResources();
    } catch (failure) {
      if (!quiet) setRefreshError(`Lumaret could not refresh the server list. ${errorMessage(failure)}`);
    }
    setRefreshing(false);
  };

  useEffect(() => {
    if (useAccountStore.getState().resources.length === 0) void refresh(true);
  }, []);

  const choose = async (resource: PlexResource) => {
    setConnectingId(resource.id);
    setRefreshError("");
    await useAccountStore.getState().chooseServer(resource);
    setConnectingId("");
    useNavStore.getState().reset({ name: "home" });
  };

  const connecting = status === "connecting";
  return (
    <AuthFrame width={620} logoSize={40}>
      <h1>Choose a server</h1>
      <p className="auth-text">{user ? `Signed in as ${user.title}.` : "Pick the Plex Media Server to browse."}</p>
      <div className="server-list" onKeyDown={moveBetweenRows}>
        {refreshing && resources.length === 0 && (
          <p className="waiting-line">
            <Spinner size={16} /> Finding your servers…
          </p>
        )}
        {resources.map((resource) => (
          <button
            key={resource.id}
            type="button"
            className={["server-row", server?.machineId === resource.id && "current"].filter(Boolean).join(" ")}
            disabled={connecting}
            onClick={() => choose(resource)}
          >
            <Icon name="server" size={20} />
            <span className="server-text">
              <strong>{resource.name}</strong>
              <small>{serverDetails(resource)}</small>
            </span>
            <span className={resource.presence ? "presence online" : "presence"}>{resource.presence ? "Online" : "Offline"}</span>
            {connecting && connectingId === resource.id ? <Spinner size={16} /> : <Icon name="next" size={16} className="dim" />}
          </button>
        ))}
      </div>
      <div className="chooser-actions">
        <Button icon="refresh" label="Refresh" busy={refreshing} onClick={() => refresh()} />
        {server && <Button variant="primary" label={`Keep ${server.name}`} onClick={() => useAccountStore.getState().keepServer()} />}
        {/* With a server kept, its shell has the downloads; without one this is the way to them. */}
        {!server && <DownloadsButton />}
        <button type="button" className="text-link" disabled={signingOut} onClick={() => useAccountStore.getState().signOut()}>
          {signingOut ? "Signing out…" : "Sign out"}
        </button>
      </div>
      {/* Below the buttons, so that a message appearing moves none of them. */}
      {(refreshError || error) && (
        <div className="error-box" role="alert">
          <Icon name="alert" size={16} />
          <span>{refreshError || error}</span>
        </div>
      )}
    </AuthFrame>
  );
}

/** Up and down arrows move between the server rows. */
function moveBetweenRows(event: KeyboardEvent<HTMLDivElement>) {
  if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
  const rows = [...event.currentTarget.querySelectorAll<HTMLButtonElement>(".server-row")];
  const at = rows.indexOf(document.activeElement as HTMLButtonElement);
  if (at < 0) return;
  event.preventDefault();
  rows[Math.min(rows.length - 1, Math.max(0, at + (event.key === "ArrowDown" ? 1 : -1)))].focus();
}
