import { fileURLToPath } from "node:url";

export const repoRoot = fileURLToPath(new URL("../../", import.meta.url));
/** The preview build to test; LUMARET_PAGE_DIST names another. */
export const pageDist = process.env.LUMARET_PAGE_DIST ?? `${repoRoot}web/dist`;
export const fakePlexBin = `${repoRoot}tools/fake-plex/bin/fake-plex.mjs`;
