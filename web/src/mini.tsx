import { createRoot } from "react-dom/client";
import { MiniPlayer } from "./mini/MiniPlayer";
import "./styles/global.css";
import "./styles/mini.css";

// The mini player never offers the browser's context menu.
document.addEventListener("contextmenu", (event) => event.preventDefault());

createRoot(document.getElementById("root")!).render(<MiniPlayer />);
