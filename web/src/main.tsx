import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./boot/AppRoot";
import { installPageBehaviours } from "./boot/startup";
import { forgetGoneSignIns } from "./boot/forgetGoneSignIn";
import "./player/automationHook";
import "./styles/global.css";
import "./styles/main.css";
import "./styles/library.css";
import "./styles/backdrop.css";
import "./styles/dialogs.css";
import "./styles/player.css";

installPageBehaviours();
forgetGoneSignIns();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
