import { create } from "zustand";
import { errorMessage } from "../plex/request";

export type ToastTone = "info" | "success" | "error";
export interface ToastAction {
  label: string;
  run: () => void;
}
export interface Toast {
  id: number;
  message: string;
  tone: ToastTone;
  action?: ToastAction;
}

interface ToastState {
  toasts: Toast[];
  push(message: string, tone?: ToastTone, action?: ToastAction): number;
  dismiss(id: number): void;
}

export const toastLifetime = (tone: ToastTone) => (tone === "error" ? 6000 : 3400);

export const useToastStore = create<ToastState>()((set, get) => ({
  toasts: [],
  push(message, tone = "info", action) {
    const toast: Toast = { id: Date.now() + Math.random(), message, tone, action };
    set({ toasts: [...get().toasts.slice(-2), toast] });
    setTimeout(() => get().dismiss(toast.id), toastLifetime(tone));
    return toast.id;
  },
  dismiss(id) {
    set({ toasts: get().toasts.filter((toast) => toast.id !== id) });
  },
}));

export const toast = (message: string, tone: ToastTone = "info", action?: ToastAction) =>
  useToastStore.getState().push(message, tone, action);

export const toastError = (error: unknown) => toast(errorMessage(error), "error");
