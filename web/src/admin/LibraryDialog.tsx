// Creates a movie or TV library, or edits one's name and folders.
import { useState } from "react";
import { useAccountStore } from "../account/accountStore";
import type { LibrarySection } from "../plex/sections";
import { Button, Segmented, Select } from "../ui/controls";
import { Dialog } from "../ui/Dialog";
import { Icon } from "../ui/Icon";
import { invalidateKey, invalidateLibrary, serverQuery } from "../ui/queryClient";
import { toast, toastError } from "../ui/toasts";
import { createSection, editSection, fetchAgents, fetchScanners, type MetadataAgent } from "./api/libraries";
import { FolderPicker } from "./FolderPicker";

type Kind = "movie" | "show";
const kindName = (kind: Kind) => (kind === "movie" ? "Movies" : "TV Shows");
const mediaType = (kind: Kind) => (kind === "movie" ? 1 : 2);

export const defaultAgent = (agents: MetadataAgent[]) => (agents.find((a) => a.identifier.startsWith("tv.plex.agents")) ?? agents[0])?.identifier ?? "";
export const defaultScanner = (scanners: string[]) => scanners.find((s) => s.startsWith("Plex")) ?? scanners[0] ?? "";

export function LibraryDialog({ section, onClose }: { section?: LibrarySection; onClose: () => void }) {
  const server = useAccountStore((state) => state.server);
  const creating = !section;
  const [kind, setKind] = useState<Kind>(section?.type === "show" ? "show" : "movie");
  const [name, setName] = useState(section ? section.title : "Movies");
  const [folders, setFolders] = useState<string[]>(() => [...new Set(section?.locations.map((l) => l.path) ?? [])]);
  const [agent, setAgent] = useState("");
  const [scanner, setScanner] = useState("");
  const [busy, setBusy] = useState(false);
  const [picking, setPicking] = useState(false);
  const agents = serverQuery(["agents", kind], (client) => fetchAgents(client, mediaType(kind)), { enabled: creating });
  const scanners = serverQuery(["scanners", kind], (client) => fetchScanners(client, mediaType(kind)), { enabled: creating });
  const agentInUse = agent || defaultAgent(agents.data ?? []);
  const scannerInUse = scanner || defaultScanner(scanners.data ?? []);
  // The name goes to the server as typed; blanks alone are no name. The agent and scanner lists
  // are not waited for: pressed before they arrive, the library is asked for with empty ones.
  const ready = name.trim() !== "" && folders.length > 0;

  const chooseKind = (next: Kind) => {
    setKind(next);
    setName(kindName(next));
    setAgent("");
    setScanner("");
  };
  const confirmDialog = async () => {
    setBusy(true);
    try {
      if (section) {
        await editSection(server!, section, { name, locations: folders });
        toast("Library updated", "success");
      } else {
        await createSection(server!, { name, type: kind, agent: agentInUse, scanner: scannerInUse, language: navigator.language || "en-US", locations: folders });
        toast(`Created “${name}”. Plex is scanning it now.`, "success");
      }
      void invalidateKey("sections");
      void invalidateLibrary();
      onClose();
    } catch (error) {
      toastError(error);
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <Dialog
        title={section ? `Edit ${section.title}` : "Add a library"}
        width={600}
        className="library-dialog"
        onClose={onClose}
        footer={
          <>
            <Button label="Cancel" onClick={onClose} />
            <Button variant="primary" label={section ? "Save" : "Add library"} disabled={!ready} busy={busy} onClick={() => void confirmDialog()} />
          </>
        }
      >
        {creating && (
          <Segmented
            value={kind}
            options={[
              { value: "movie", label: "Movies" },
              { value: "show", label: "TV Shows" },
            ]}
            onChange={chooseKind}
          />
        )}
        <label className="field">
          <span className="field-label">Name</span>
          <input value={name} onChange={(event) => setName(event.currentTarget.value)} />
        </label>
        {creating && (
          <div className="field-pair">
            <div className="field">
              <span className="field-label">Metadata agent</span>
              <Select label="Metadata agent" value={agentInUse} options={(agents.data ?? []).map((a) => ({ value: a.identifier, label: a.name }))} onChange={setAgent} />
            </div>
            <div className="field">
              <span className="field-label">Scanner</span>
              <Select label="Scanner" value={scannerInUse} options={(scanners.data ?? []).map((s) => ({ value: s, label: s }))} onChange={setScanner} />
            </div>
          </div>
        )}
        <div className="field">
          <span className="field-label">Folders</span>
          <div className="folder-list">
            {folders.map((path) => (
              <div key={path} className="folder-row">
                <Icon name="folder" size={16} />
                <code>{path}</code>
                <Button size="sm" icon="x" aria-label="Remove folder" title="Remove folder" onClick={() => setFolders(folders.filter((p) => p !== path))} />
              </div>
            ))}
          </div>
          <div>
            <Button size="sm" icon="plus" label="Add folder" onClick={() => setPicking(true)} />
          </div>
        </div>
      </Dialog>
      {picking && <FolderPicker onClose={() => setPicking(false)} onPick={(path) => setFolders((list) => (list.includes(path) ? list : [...list, path]))} />}
    </>
  );
}
