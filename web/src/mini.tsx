import { createRoot } from "react-dom/client";
import "./styles/global.css";
import "./styles/mini.css";

createRoot(document.getElementById("root")!).render(<div className="mini-page" />);
