import { fileURLToPath } from "node:url";

export const repoRoot = fileURLToPath(new URL("../../", import.meta.url));
export const pageDist = `${repoRoot}web/dist`;
export const fakePlexBin = `${repoRoot}tools/fake-plex/bin/fake-plex.mjs`;
