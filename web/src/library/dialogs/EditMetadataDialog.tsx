// "Edit metadata": text fields, tag lists and their locks, and a way to the artwork choosers.
import { useEffect, useState } from "react";
import { currentServer, useAccountStore } from "../../account/accountStore";
import { editItemFields } from "../../plex/library";
import type { LibraryItem } from "../../plex/items";
import { Button, Segmented, PageLoader, Artwork } from "../../ui/controls";
import { Dialog } from "../../ui/Dialog";
import { Icon } from "../../ui/Icon";
import { invalidateKey, invalidateLibrary, itemQuery } from "../../ui/queryClient";
import { toast, toastError } from "../../ui/toasts";
import { openItemDialog } from "../itemDialogStore";
import { editOf, fieldsFor, storedLocks, storedTags, storedValue, tagFieldsFor } from "./editFields";
import { LockToggle } from "./LockToggle";
import { TagEditor } from "./TagEditor";

type Tab = "general" | "tags" | "artwork";

const artworkKinds = [
  { type: "poster", label: "Poster", path: (i: LibraryItem) => i.thumb, size: [200, 300], box: [140, 210], format: "jpeg" },
  { type: "art", label: "Background", path: (i: LibraryItem) => i.art, size: [360, 200], box: [260, 146], format: "jpeg" },
  { type: "clearLogo", label: "Logo", path: (i: LibraryItem) => i.logo, size: [360, 200], box: [260, 146], format: "png" },
] as const;

export function EditMetadataDialog({ item: opened, close }: { item: LibraryItem; close: () => void }) {
  const query = itemQuery(opened.id);
  const item = query.data ?? opened;
  const server = useAccountStore((s) => s.server);
  const [tab, setTab] = useState<Tab>("general");
  const [values, setValues] = useState<Record<string, string> | null>(null);
  const [tags, setTags] = useState<Record<string, string[]> | null>(null);
  const [locks, setLocks] = useState<Record<string, boolean>>(() => storedLocks(opened));
  const [saving, setSaving] = useState(false);

  // Fill once, from the fresh answer; later answers never overwrite what the user typed.
  useEffect(() => {
    if (!query.data || values) return;
    const loaded = query.data;
    setValues(Object.fromEntries(fieldsFor(loaded.type).map((f) => [f.key, storedValue(loaded, f.key)])));
    setTags(Object.fromEntries(tagFieldsFor(loaded.type).map((f) => [f.key, storedTags(loaded, f)])));
    setLocks(storedLocks(loaded));
  }, [query.data, values]);

  const flip = (name: string) => setLocks((l) => ({ ...l, [name]: !l[name] }));
  const save = async () => {
    if (!values || !tags) return;
    const edit = editOf(item, values, tags, locks);
    if (!edit) return close();
    setSaving(true);
    try {
      await editItemFields(currentServer(), item, edit.fields, edit.tags, edit.locks);
      toast("Metadata saved", "success");
      void invalidateKey(item.id);
      void invalidateLibrary();
      close();
    } catch (error) {
      toastError(error);
    } finally {
      setSaving(false);
    }
  };

  const tagList = tagFieldsFor(item.type);
  const tabs = [{ value: "general" as Tab, label: "General" }, ...(tagList.length ? [{ value: "tags" as Tab, label: "Tags" }] : []), { value: "artwork" as Tab, label: "Artwork" }];
  return (
    <Dialog
      title="Edit metadata"
      subtitle={item.librarySectionTitle ? `${item.title} · ${item.librarySectionTitle}` : item.title}
      onClose={close}
      width={760}
      className="edit-dialog"
      footer={
        <div className="actions spread">
          <span className="dialog-note">
            <Icon name="lock" size={13} /> Edited fields are locked so metadata refreshes keep them.
          </span>
          <span className="actions end">
            <Button variant="ghost" label="Cancel" onClick={close} />
            <Button variant="primary" icon="check" label="Save" busy={saving} disabled={!values} onClick={() => void save()} />
          </span>
        </div>
      }
    >
      <div className="dialog-tabs">
        <Segmented value={tab} options={tabs} onChange={setTab} />
      </div>
      {!values || !tags ? (
        <PageLoader />
      ) : tab === "general" ? (
        <div className="field-grid">
          {fieldsFor(item.type).map((field) => {
            const id = `edit-${field.key}`;
            const change = (value: string) => setValues({ ...values, [field.key]: value });
            return (
              <div key={field.key} className={field.wide ? "field wide" : "field"}>
                <div className="field-head">
                  <label htmlFor={id} className="field-label">
                    {field.label}
                  </label>
                  <LockToggle locked={!!locks[field.key]} onClick={() => flip(field.key)} />
                </div>
                {field.input === "text" ? (
                  <textarea id={id} rows={6} value={values[field.key]} onChange={(e) => change(e.target.value)} />
                ) : (
                  <input id={id} type={field.input === "date" ? "date" : "text"} value={values[field.key]} onChange={(e) => change(e.target.value)} />
                )}
              </div>
            );
          })}
        </div>
      ) : tab === "tags" ? (
        <div className="tag-fields">
          {tagList.map((field) => (
            <TagEditor key={field.key} label={field.label} values={tags[field.key]} onChange={(list) => setTags({ ...tags, [field.key]: list })} locked={!!locks[field.key]} onLock={() => flip(field.key)} />
          ))}
        </div>
      ) : (
        <div className="artwork-tab">
          {artworkKinds.map((kind) => {
            const path = kind.path(item);
            return (
              <button key={kind.type} type="button" className={`artwork-tab-option ${kind.type}`} onClick={() => openItemDialog({ kind: "artwork", item, type: kind.type })}>
                <span className="artwork-tab-image" style={{ width: kind.box[0], height: kind.box[1] }}>
                  {path && server ? (
                    <Artwork src={server.image(path, kind.size[0], kind.size[1], { format: kind.format })} fit={kind.type === "clearLogo" ? "contain" : "cover"} />
                  ) : (
                    <Icon name="image" size={24} />
                  )}
                </span>
                <span>
                  {kind.label} <Icon name="next" size={13} />
                </span>
              </button>
            );
          })}
        </div>
      )}
    </Dialog>
  );
}
