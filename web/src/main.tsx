import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/global.css";

function App() {
  return (
    <div className="app-shell">
      <h1>Lumaret</h1>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
