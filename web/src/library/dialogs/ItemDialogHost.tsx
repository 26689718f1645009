// Draws the one open item dialog, while a server is connected.
import { useAccountStore } from "../../account/accountStore";
import { useItemDialogStore } from "../itemDialogStore";
import { ArtworkDialog } from "./ArtworkDialog";
import { EditMetadataDialog } from "./EditMetadataDialog";
import { FixMatchDialog } from "./FixMatchDialog";
import { CollectionDialog, PlaylistDialog, VersionsDialog } from "./ListDialogs";
import { MediaInfoDialog } from "./MediaInfoDialog";

export function ItemDialogHost() {
  const dialog = useItemDialogStore((s) => s.dialog);
  const close = useItemDialogStore((s) => s.close);
  const connected = useAccountStore((s) => s.server !== null);
  if (!dialog || !connected) return null;
  const { item } = dialog;
  // A key per request, so opening a dialog from inside another starts it afresh.
  const key = `${dialog.kind}:${item.id}:${dialog.type ?? ""}`;
  switch (dialog.kind) {
    case "edit":
      return <EditMetadataDialog key={key} item={item} close={close} />;
    case "match":
      return <FixMatchDialog key={key} item={item} close={close} />;
    case "artwork":
      return <ArtworkDialog key={key} item={item} type={dialog.type ?? "poster"} close={close} />;
    case "info":
      return <MediaInfoDialog key={key} item={item} close={close} />;
    case "collection":
      return <CollectionDialog key={key} item={item} close={close} />;
    case "playlist":
      return <PlaylistDialog key={key} item={item} close={close} />;
    case "versions":
      return <VersionsDialog key={key} item={item} onPick={dialog.onPick} close={close} />;
    default:
      return null;
  }
}
