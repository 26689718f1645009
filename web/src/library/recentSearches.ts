// The recent searches, newest first, at most 8, compared without regard to letter case.
export const recentSearchesKey = "lumaret.recentSearches";
const most = 8;

export function recentSearches(): string[] {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(recentSearchesKey) ?? "[]");
    return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === "string") : [];
  } catch {
    return [];
  }
}

export function rememberSearch(text: string): string[] {
  const list = [text, ...recentSearches().filter((entry) => entry.toLowerCase() !== text.toLowerCase())].slice(0, most);
  try {
    localStorage.setItem(recentSearchesKey, JSON.stringify(list));
  } catch {
    // Not being able to remember a search is not worth a message.
  }
  return list;
}

/** Also on sign-out: what someone searched for does not outlive their session. */
export function forgetRecentSearches(): void {
  try {
    localStorage.removeItem(recentSearchesKey);
  } catch {
    // Nothing stored, nothing to forget.
  }
}
