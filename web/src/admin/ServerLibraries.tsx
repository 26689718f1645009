// Every library of the server with its size and last scan, its maintenance, and adding one.
import { useState } from "react";
import { useAccountStore } from "../account/accountStore";
import { formatRelative } from "../format/formatters";
import { sections } from "../plex/sections";
import type { LibrarySection } from "../plex/sections";
import { AdminCard } from "../settings/blocks";
import { Button, IconButton, PageLoader, Spinner } from "../ui/controls";
import { confirm } from "../ui/dialogs";
import { Icon } from "../ui/Icon";
import { openMenu, type MenuItem } from "../ui/menus";
import { invalidateKey, serverQuery } from "../ui/queryClient";
import { toast, toastError } from "../ui/toasts";
import {
  analyzeSection, cancelSectionRefresh, deleteSection, emptySectionTrash, fetchSectionSize, refreshAllSections, refreshSection,
} from "./api/libraries";
import { LibraryDialog } from "./LibraryDialog";
import "../styles/admin.css";

const icons: Record<string, string> = { movie: "film", show: "tv", artist: "audio" };
const nouns: Record<string, string> = { movie: "movies", show: "shows", artist: "artists" };

async function sectionAction(call: () => Promise<void>, success: string) {
  try {
    await call();
    toast(success, "success");
    setTimeout(() => void invalidateKey("sections"), 1500);
  } catch (error) {
    toastError(error);
  }
}

export function LibraryRow({ section, onEdit }: { section: LibrarySection; onEdit: () => void }) {
  const server = useAccountStore((state) => state.server)!;
  const size = serverQuery(["librarySize", section.id], (client) => fetchSectionSize(client, section), { staleTime: 60000 });
  const scan = () => sectionAction(() => refreshSection(server, section.id), `Scanning ${section.title}`);
  const menu = (button: HTMLElement) => {
    const items: MenuItem[] = [
      { label: "Scan library files", icon: "scan", onSelect: () => void scan() },
      { label: "Refresh all metadata", icon: "refresh", onSelect: () => void sectionAction(() => refreshSection(server, section.id, true), `Refreshing metadata for ${section.title}`) },
      { label: "Analyze", icon: "activity", onSelect: () => void sectionAction(() => analyzeSection(server, section.id), `Analyzing ${section.title}`) },
      {
        label: "Empty trash",
        icon: "trash",
        onSelect: async () => {
          const yes = await confirm(`Empty the trash of “${section.title}”?`, "Items whose files are gone are removed from the library.", "Empty trash", true);
          if (yes) await sectionAction(() => emptySectionTrash(server, section.id), "Trash emptied");
        },
      },
      ...(section.refreshing ? [{ label: "Cancel scan", icon: "x", onSelect: () => void sectionAction(() => cancelSectionRefresh(server, section.id), "Scan cancelled") }] : []),
      { divider: true },
      ...(section.type === "movie" || section.type === "show" ? [{ label: "Edit…", icon: "edit", onSelect: onEdit }] : []),
      {
        label: "Delete library…",
        icon: "trash",
        danger: true,
        onSelect: async () => {
          const yes = await confirm(`Delete “${section.title}”?`, "The library and its metadata are removed from Plex. Your media files are not deleted.", "Delete library", true);
          if (yes) await sectionAction(() => deleteSection(server, section.id), "Library deleted");
        },
      },
    ];
    openMenu(items, button, { align: "end" });
  };
  return (
    <div className="admin-row library-row" data-section={section.id}>
      <span className="icon-tile">
        <Icon name={icons[section.type] ?? "image"} size={18} />
      </span>
      <div className="admin-row-body">
        <strong>
          {section.title}
          {section.refreshing && (
            <span className="scanning">
              {" "}
              <Spinner size={12} /> Scanning
            </span>
          )}
        </strong>
        <span>
          {size.data === undefined ? "…" : `${size.data.toLocaleString()} ${nouns[section.type] ?? "items"}`}
          {" · Scanned "}
          {section.scannedAt ? formatRelative(section.scannedAt) : "never"}
        </span>
        <span className="dim">{section.locations.map((l) => l.path).join("  ·  ")}</span>
      </div>
      <Button size="sm" icon="refresh" label="Scan" onClick={() => void scan()} />
      <IconButton icon="dots" label="More" onClick={(event) => menu(event.currentTarget)} />
    </div>
  );
}

export function ServerLibraries() {
  const server = useAccountStore((state) => state.server);
  const list = serverQuery(["sections"], sections, { staleTime: 0, refetchInterval: 5000 });
  const [dialog, setDialog] = useState<{ section?: LibrarySection } | null>(null);
  if (!list.data) return <PageLoader />;
  return (
    <div className="admin-screen libraries-tab">
      <AdminCard
        title="Libraries"
        actions={
          <>
            <Button size="sm" icon="refresh" label="Scan all" onClick={() => void sectionAction(() => refreshAllSections(server!), "Scanning all libraries")} />
            <Button size="sm" variant="primary" icon="plus" label="Add library" onClick={() => setDialog({})} />
          </>
        }
      >
        <div className="admin-rows">
          {list.data.map((section) => (
            <LibraryRow key={section.id} section={section} onEdit={() => setDialog({ section })} />
          ))}
        </div>
      </AdminCard>
      {dialog && <LibraryDialog section={dialog.section} onClose={() => setDialog(null)} />}
    </div>
  );
}
