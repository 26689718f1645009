import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./boot/AppRoot";
import { installPageBehaviours } from "./boot/startup";
import "./styles/global.css";
import "./styles/main.css";
import "./styles/library.css";

installPageBehaviours();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
