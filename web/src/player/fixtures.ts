// Titles for the player's tests, in the server's own shapes.
import { parseItem, type LibraryItem } from "../plex/items";

export function movieRaw(overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    ratingKey: "101",
    key: "/library/metadata/101",
    type: "movie",
    title: "Harbour Lights",
    duration: 6000000,
    viewOffset: 0,
    Marker: [],
    Media: [
      {
        id: 1,
        bitrate: 8000,
        width: 1920,
        height: 1080,
        duration: 6000000,
        Part: [
          {
            id: 501,
            key: "/library/parts/501/1700000000/file.mkv",
            duration: 6000000,
            indexes: "sd",
            Stream: [
              { id: 11, streamType: 1, index: 0, codec: "h264" },
              { id: 12, streamType: 2, index: 1, codec: "aac", channels: 2, language: "English", languageCode: "eng", selected: true },
              { id: 13, streamType: 2, index: 2, codec: "dca", channels: 6, language: "Français", languageCode: "fre" },
              { id: 14, streamType: 3, index: 3, codec: "subrip", language: "English", languageCode: "eng" },
              { id: 15, streamType: 3, codec: "srt", language: "Français", languageCode: "fre", key: "/library/streams/15" },
            ],
          },
        ],
      },
    ],
    ...overrides,
  };
}

export const movie = (overrides: Record<string, unknown> = {}): LibraryItem => parseItem(movieRaw(overrides));
