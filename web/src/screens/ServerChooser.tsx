import { useEffect, useState } from "react";
import { useAccountStore } from "../account/accountStore";
import type { PlexResource } from "../account/plexAccount";
import { useNavStore } from "../nav/navStore";
import { Button, Spinner } from "../ui/controls";
import { Icon } from "../ui/Icon";
import { AuthFrame } from "./SignInScreen";

export function serverDetails(resource: PlexResource): string {
  const owner = resource.owned ? "Your server" : `Shared by ${resource.sourceTitle || "a friend"}`;
  const version = resource.productVersion ? ` · ${resource.productVersion.split("-")[0]}` : "";
  return `${owner} · ${resource.platform || "Plex Media Server"}${version}`;
}

export function ServerChooser() {
  const { resources, status, error, user, server } = useAccountStore();
  const [connectingId, setConnectingId] = useState("");
  const [refreshing, setRefreshing] = useState(false);

  const refresh = async () => {
    setRefreshing(true);
    await useAccountStore.getState().refreshResources().catch(() => {});
    setRefreshing(false);
  };

  useEffect(() => {
    if (useAccountStore.getState().resources.length === 0) void refresh();
  }, []);

  const choose = async (resource: PlexResource) => {
    setConnectingId(resource.id);
    await useAccountStore.getState().chooseServer(resource);
    setConnectingId("");
    useNavStore.getState().reset({ name: "home" });
  };

  const connecting = status === "connecting";
  return (
    <AuthFrame width={620} logoSize={40}>
      <h1>Choose a server</h1>
      <p className="auth-text">{user ? `Signed in as ${user.title}.` : "Pick the Plex Media Server to browse."}</p>
      <div className="server-list">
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
      {error && (
        <div className="error-box" role="alert">
          <Icon name="alert" size={16} />
          <span>{error}</span>
        </div>
      )}
      <div className="chooser-actions">
        <Button icon="refresh" label="Refresh" busy={refreshing} onClick={refresh} />
        {server && <Button variant="primary" label={`Keep ${server.name}`} onClick={() => useAccountStore.getState().keepServer()} />}
        <button type="button" className="text-link" onClick={() => useAccountStore.getState().signOut()}>
          Sign out
        </button>
      </div>
    </AuthFrame>
  );
}
