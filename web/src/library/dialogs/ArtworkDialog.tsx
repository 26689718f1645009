// Choose a poster, background or logo: the server's alternatives, an upload, or a web address.
import { useRef, useState } from "react";
import { currentServer, useAccountStore } from "../../account/accountStore";
import { artworkChoices, selectArtwork, uploadArtwork, type ArtworkChoice } from "../../plex/library";
import type { LibraryItem } from "../../plex/items";
import { Artwork, Button, EmptyState, PageLoader } from "../../ui/controls";
import { Dialog } from "../../ui/Dialog";
import { prompt } from "../../ui/dialogs";
import { Icon } from "../../ui/Icon";
import { invalidateKey, invalidateLibrary, serverQuery } from "../../ui/queryClient";
import { toast, toastError } from "../../ui/toasts";
import { webImageAddress } from "./editFields";

export type ArtworkType = "poster" | "art" | "clearLogo";

export const artworkKinds: Record<ArtworkType, { list: "posters" | "arts" | "clearLogos"; noun: string; shape: string; size: [number, number]; format: string }> = {
  poster: { list: "posters", noun: "poster", shape: "poster", size: [180, 270], format: "jpeg" },
  art: { list: "arts", noun: "background", shape: "landscape", size: [320, 180], format: "jpeg" },
  clearLogo: { list: "clearLogos", noun: "logo", shape: "logo", size: [320, 180], format: "png" },
};

const providerName = (provider: string) => provider.replace(/^(com\.plexapp\.agents\.|tv\.plex\.agents\.)/, "");
export const notWebAddressMessage = "Use an address that begins with http:// or https://.";

export function ArtworkDialog({ item, type, close }: { item: LibraryItem; type: ArtworkType; close: () => void }) {
  const kind = artworkKinds[type];
  const server = useAccountStore((s) => s.server);
  const choices = serverQuery(["artwork", item.id, type], (client) => artworkChoices(client, item.id, kind.list), { staleTime: 0 });
  const [busy, setBusy] = useState<"" | "choose" | "upload">("");
  const fileInput = useRef<HTMLInputElement>(null);

  const done = (message: string) => {
    toast(message, "success");
    void invalidateKey(item.id);
    void invalidateLibrary();
    close();
  };
  const choose = async (address: string) => {
    setBusy("choose");
    try {
      await selectArtwork(currentServer(), item.id, type, address);
      done(`Updated the ${kind.noun}`);
    } catch (error) {
      toastError(error);
      setBusy("");
    }
  };
  const upload = async (file: File | undefined) => {
    if (!file) return;
    setBusy("upload");
    try {
      await uploadArtwork(currentServer(), item.id, kind.list, file);
      done(`Uploaded a new ${kind.noun}`);
    } catch (error) {
      toastError(error);
      setBusy("");
    }
  };
  const fromUrl = async () => {
    const text = await prompt("Use an image from the web", `Plex downloads the image and uses it as the ${kind.noun}.`, "Use image", false, { label: "Image URL", placeholder: "https://…" });
    if (!text?.trim()) return;
    const address = webImageAddress(text);
    if (!address) return toast(notWebAddressMessage, "error");
    await choose(address);
  };

  const list = choices.data;
  return (
    <Dialog
      title={`Choose ${kind.noun}`}
      subtitle={item.title}
      onClose={close}
      width={880}
      footer={
        <div className="actions end">
          <Button variant="ghost" icon="link" label="From URL" disabled={busy !== ""} onClick={() => void fromUrl()} />
          <Button variant="ghost" icon="upload" label="Upload image" busy={busy === "upload"} disabled={busy === "choose"} onClick={() => fileInput.current?.click()} />
          <input
            ref={fileInput}
            type="file"
            hidden
            accept="image/jpeg,image/png,image/webp"
            onChange={(e) => {
              void upload(e.target.files?.[0]);
              e.target.value = "";
            }}
          />
        </div>
      }
    >
      {choices.isLoading ? (
        <PageLoader />
      ) : !list ? null : list.length === 0 ? (
        <EmptyState icon="image" title="No alternatives" text="Upload an image or use one from the web." />
      ) : (
        <div className={`artwork-grid ${kind.shape}`}>
          {list.map((choice: ArtworkChoice) => (
            <button key={choice.key} type="button" className={choice.selected ? "artwork-option selected" : "artwork-option"} disabled={busy !== ""} onClick={() => void choose(choice.key)}>
              <Artwork src={server ? server.image(choice.thumb, kind.size[0], kind.size[1], { format: kind.format }) : undefined} fit={type === "clearLogo" ? "contain" : "cover"} />
              {choice.selected && (
                <span className="artwork-check">
                  <Icon name="check" size={14} />
                </span>
              )}
              {choice.provider && <span className="artwork-provider">{providerName(choice.provider)}</span>}
            </button>
          ))}
        </div>
      )}
    </Dialog>
  );
}
