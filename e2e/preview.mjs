#!/usr/bin/env node
// Runs preview.ts through tsx's loader (see there).
import { register } from "tsx/esm/api";

register();
await import("./preview.ts");
