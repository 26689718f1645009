// One tag list as chips with a text input: Enter, a comma or leaving the input adds the typed tag.
import { useState } from "react";
import { Icon } from "../../ui/Icon";
import { addTag } from "./editFields";
import { LockToggle } from "./LockToggle";

export function TagEditor({ label, values, onChange, locked, onLock }: { label: string; values: string[]; onChange: (values: string[]) => void; locked: boolean; onLock: () => void }) {
  const [text, setText] = useState("");
  const commit = () => {
    onChange(addTag(values, text));
    setText("");
  };
  return (
    <div className="field">
      <div className="field-head">
        <span className="field-label">{label}</span>
        <LockToggle locked={locked} onClick={onLock} />
      </div>
      <div className="tag-editor">
        {values.map((tag) => (
          <span key={tag} className="tag-chip">
            {tag}
            <button type="button" aria-label={`Remove ${tag}`} onClick={() => onChange(values.filter((v) => v !== tag))}>
              <Icon name="x" size={12} />
            </button>
          </span>
        ))}
        <input
          value={text}
          placeholder="Add…"
          aria-label={`Add to ${label}`}
          onChange={(e) => setText(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === "Enter" || e.key === ",") {
              e.preventDefault();
              commit();
            } else if (e.key === "Backspace" && text === "" && values.length) {
              onChange(values.slice(0, -1));
            }
          }}
        />
      </div>
    </div>
  );
}
