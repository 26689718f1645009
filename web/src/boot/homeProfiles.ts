// The account's home profiles and switching between them.
import { useQuery } from "@tanstack/react-query";
import { useAccountStore } from "../account/accountStore";
import { fetchHomeUsers, switchHomeUser, type HomeUser } from "../account/plexAccount";
import { prompt } from "../ui/dialogs";
import { queryClient } from "../ui/queryClient";
import { toastError } from "../ui/toasts";

export function homeProfiles() {
  const token = useAccountStore((state) => state.accountToken);
  const user = useAccountStore((state) => state.user);
  const query = useQuery({
    // Keyed by the account, not its token: the token stays out of the cache's keys. Not a
    // server query, so library changes leave it alone.
    queryKey: ["account", "homeUsers", user?.uuid ?? ""],
    queryFn: () => fetchHomeUsers(token!),
    enabled: Boolean(token && user?.home),
    staleTime: 600000,
  });
  return { users: query.data ?? [], switchTo };
}

export async function switchTo(profile: HomeUser) {
  let pin: string | undefined;
  if (profile.protected) {
    const answer = await prompt(`Switch to ${profile.title}`, "This profile is protected by a PIN.", "Switch", false, {
      label: "PIN",
      type: "password",
      placeholder: "4-digit PIN",
    });
    if (answer === null) return;
    pin = answer;
  }
  try {
    const token = useAccountStore.getState().accountToken;
    if (!token) throw new Error("Sign in to switch profiles.");
    const profileToken = await switchHomeUser(token, profile.uuid, pin);
    queryClient.clear();
    await useAccountStore.getState().switchUser(profileToken);
  } catch (error) {
    toastError(error);
  }
}
