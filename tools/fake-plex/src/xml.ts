// XML forms of the fake's answers. Real Plex services answer XML unless the request's Accept
// header asks for JSON, so the fake does the same: a client that forgets the header reads XML.
//
// Both services' JSON is a tree of objects; in XML, a scalar field is an attribute and an object
// is an element. Lists differ: a Media Server repeats the elements directly under their parent
// ("Metadata" items become Video or Directory elements, as in its XML), while the account
// service wraps them in an element of the list's name ("connections" > "connection").
type Json = Record<string, unknown>;

export type XmlDialect = "media-server" | "account";

const escape = (text: string) =>
  text.replace(/[&<>"\n\r\t]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "\n": "&#10;", "\r": "&#13;", "\t": "&#9;" })[c]!);

const isObject = (value: unknown): value is Json => typeof value === "object" && value !== null && !Array.isArray(value);

function attribute(value: unknown): string | undefined {
  if (value === null || value === undefined) return undefined;
  if (typeof value === "boolean") return value ? "1" : "0";
  if (typeof value === "number" || typeof value === "string") return String(value);
  return undefined;
}

// The element a Media Server gives an item of a "Metadata" list, by the item's type.
function metadataElement(item: Json): string {
  switch (item.type) {
    case "movie":
    case "episode":
    case "clip":
      return "Video";
    case "track":
      return "Track";
    case "photo":
      return "Photo";
    default:
      return "Directory";
  }
}

const singular = (name: string) => (name.endsWith("ies") ? `${name.slice(0, -3)}y` : name.endsWith("s") ? name.slice(0, -1) : name);

function element(name: string, value: Json, dialect: XmlDialect): string {
  const attributes: string[] = [];
  const children: string[] = [];
  for (const [key, field] of Object.entries(value)) {
    const text = attribute(field);
    if (text !== undefined) attributes.push(` ${key}="${escape(text)}"`);
    else if (isObject(field)) children.push(element(key, field, dialect));
    else if (Array.isArray(field)) children.push(list(key, field, dialect));
  }
  const open = `<${name}${attributes.join("")}`;
  return children.length ? `${open}>${children.join("")}</${name}>` : `${open}/>`;
}

function list(key: string, items: unknown[], dialect: XmlDialect): string {
  const objects = items.filter(isObject);
  if (dialect === "account") return `<${key}>${objects.map((o) => element(singular(key), o, dialect)).join("")}</${key}>`;
  return objects.map((o) => element(key === "Metadata" ? metadataElement(o) : key, o, dialect)).join("");
}

/**
 * The XML document of a JSON answer. A Media Server's answers have one root member
 * ("MediaContainer"); the account service's are a bare object or list named by `root`.
 */
export function toXml(value: unknown, dialect: XmlDialect, root: string): string {
  const body = Array.isArray(value) ? list(root, value, "account") : isObject(value) ? element(root, value, dialect) : `<${root}/>`;
  return `<?xml version="1.0" encoding="UTF-8"?>\n${body}\n`;
}
