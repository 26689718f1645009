// Word lists for generated titles, names and summaries.
export const ADJECTIVES = [
  "Silent", "Crimson", "Hidden", "Golden", "Broken", "Distant", "Electric", "Frozen", "Hollow", "Last",
  "Midnight", "Northern", "Paper", "Quiet", "Restless", "Salt", "Shattered", "Velvet", "Wild", "Winter",
  "Burning", "Copper", "Falling", "Glass", "Iron", "Lucky", "Neon", "Open", "Secret", "Starlit",
];

export const NOUNS = [
  "Harbor", "Horizon", "Garden", "Empire", "River", "Signal", "Kingdom", "Echo", "Lantern", "Orchard",
  "Frontier", "Compass", "Station", "Voyage", "Archive", "Canyon", "Circuit", "Meadow", "Tide", "Citadel",
  "Summer", "Letters", "Machine", "Island", "Mirror", "Parade", "Spiral", "Tower", "Valley", "Witness",
];

export const GIVEN_NAMES = [
  "Ada", "Bruno", "Chiara", "Dmitri", "Elena", "Farid", "Greta", "Hiro", "Ines", "Jonas",
  "Kamala", "Lars", "Maren", "Nadia", "Oskar", "Priya", "Quentin", "Rosa", "Sven", "Talia",
];

export const FAMILY_NAMES = [
  "Abbott", "Brandt", "Castillo", "Dubois", "Eriksen", "Fontaine", "Galloway", "Haddad", "Ivanova", "Jansen",
  "Kowalski", "Lindqvist", "Moreau", "Nakamura", "Okafor", "Petrov", "Quinn", "Rossi", "Santos", "Tanaka",
];

export const GENRES = [
  "Drama", "Comedy", "Thriller", "Science Fiction", "Adventure", "Mystery", "Animation", "Documentary",
  "Romance", "Horror", "Fantasy", "Crime",
];

export const STUDIOS = ["Northlight Pictures", "Harborview Films", "Lantern House", "Meridian Studios", "Blue Tide Media"];

export const MOVIE_RATINGS = ["G", "PG", "PG-13", "R"];
export const TV_RATINGS = ["TV-G", "TV-PG", "TV-14", "TV-MA"];
export const COUNTRIES = ["United States of America", "United Kingdom", "France", "Japan", "Germany", "Canada"];

export const SUMMARY_PARTS = [
  "A reluctant hero is drawn back to the town they swore never to see again.",
  "Two strangers share a secret that could change everything.",
  "When the lights go out across the city, an unlikely team must find out why.",
  "An old map leads a family on a journey across three continents.",
  "A detective with nothing left to lose takes one final case.",
  "The crew of a long-haul freighter picks up a signal that should not exist.",
  "A small-town bakery becomes the centre of an unexpected rivalry.",
  "Years after the war, a letter arrives that nobody was meant to read.",
];
