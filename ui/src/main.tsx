// The page's entry: the stylesheets and the root component, rendered once into #root.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App, askStoreEarly } from "./App";
import "./styles/base.css";
import "./styles/dialogs.css";

// The store is asked for before the first render: the answer comes while the splash is drawn.
askStoreEarly();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
