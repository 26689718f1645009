// What plays, and what is said, when the server of a title cannot be reached.
import { identifyServer } from "../account/connection";
import type { LibraryItem } from "../plex/items";
import { noConnection } from "../plex/request";
import type { ServerClient } from "../plex/serverClient";
import { findDownloadRecord } from "./downloadRecord";

/**
 * The completed download of a title of the server `serverId`. Each server numbers its titles on
 * its own, so a key alone names no title: without a server known, nothing is found.
 */
export const completedDownloadOf = async (item: LibraryItem, serverId: string | undefined) =>
  serverId
    ? findDownloadRecord(
      (record) => record.status === "completed" && record.meta.serverId === serverId && record.meta.ratingKey === item.id,
    )
    : null;

export function notDownloadedMessage(title: string, serverName: string | undefined): string {
  return `“${title}” is not downloaded, and ${serverName || "its server"} cannot be reached right now. Downloaded titles still play.`;
}

/**
 * Asked when a stream fails: a server that no connection reaches at all cannot convert the
 * title either. A late or refused answer is a server that is there.
 */
export function serverGone(server: ServerClient): Promise<boolean> {
  return identifyServer(server.uri, 3000).then(() => false, noConnection);
}
