// The player record as the screens and the rest of the page use it: the store of playerState.ts
// with its actions wired to the play session, and the watchers that follow it installed.
import { playerActions } from "./playSession";
import { usePlayerStore } from "./playerState";
import { installPlayerWatchers } from "./watchers";

export * from "./playerState";

usePlayerStore.setState(playerActions);

export const playerStore = usePlayerStore;

installPlayerWatchers();
