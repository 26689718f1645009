import { QueryClientProvider } from "@tanstack/react-query";
import { useEffect, useLayoutEffect, useState } from "react";
import { useAccountStore } from "../account/accountStore";
import { useNavStore } from "../nav/navStore";
import { ServerChooser } from "../screens/ServerChooser";
import { SignInScreen } from "../screens/SignInScreen";
import { ItemDialogHost } from "../library/dialogs/ItemDialogHost";
import { PlayerScreen } from "../player/screen/PlayerScreen";
import { Splash } from "../splash/Splash";
import { settingsLoad, useSettingsStore } from "../stores/settingsStore";
import { ConfirmHost } from "../ui/Dialog";
import { MenuLayer } from "../ui/MenuLayer";
import { queryClient } from "../ui/queryClient";
import { ToastStack } from "../ui/ToastStack";
import { toast } from "../ui/toasts";
import { HoverPreview } from "../library/cards/HoverPreview";
import { AppShell } from "./AppShell";
import { OfflineShell } from "./OfflineShell";
import { screenFor } from "./screenFor";
import { showWindowSoon } from "./startup";

export function AppRoot() {
  const status = useAccountStore((state) => state.status);
  const hasServer = useAccountStore((state) => state.server !== null);
  const connectingFrom = useAccountStore((state) => state.connectingFrom);
  const machineId = useAccountStore((state) => state.server?.machineId ?? "");
  const reducedMotion = useSettingsStore((state) => state.reducedMotion);
  const [splashDone, setSplashDone] = useState(false);

  useEffect(() => {
    void useAccountStore.getState().init();
    showWindowSoon();
    if (settingsLoad.unreadable) {
      settingsLoad.unreadable = false;
      toast("Your saved preferences could not be read, so the defaults are in use. The old text is kept aside.", "error");
    }
  }, []);

  useEffect(() => {
    document.documentElement.classList.toggle("reduced-motion", reducedMotion);
  }, [reducedMotion]);

  // Before the shell's own start-page reset, so that one wins when both happen at once.
  useLayoutEffect(() => {
    if (machineId) useNavStore.getState().reset({ name: "home" });
  }, [machineId]);

  const finishSplash = () => {
    setSplashDone(true);
    setTimeout(() => document.documentElement.classList.remove("splash-arrival"), 700);
  };

  const screen = screenFor(status, hasServer, connectingFrom);
  return (
    <QueryClientProvider client={queryClient}>
      {screen === "sign-in" && <SignInScreen />}
      {screen === "chooser" && <ServerChooser />}
      {screen === "offline" && <OfflineShell />}
      {screen === "shell" && <AppShell />}
      <HoverPreview />
      {(screen === "shell" || screen === "offline") && <PlayerScreen />}
      <ItemDialogHost />
      <MenuLayer />
      <ConfirmHost />
      <ToastStack />
      {!splashDone && <Splash ready={status !== "loading"} onDone={finishSplash} />}
    </QueryClientProvider>
  );
}
