// The page's volume runs 0..150; mpv's follows a curve so the slider's middle is not too quiet.
export const uiToMpvVolume = (v: number) => 100 * Math.pow(Math.max(0, v) / 100, 2 / 3);
export const mpvToUiVolume = (v: number) => Math.round(100 * Math.pow(Math.max(0, v) / 100, 3 / 2));
