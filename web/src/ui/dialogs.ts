import { create } from "zustand";

export interface PromptInput {
  label: string;
  type?: string;
  placeholder?: string;
  value?: string;
}

export interface ConfirmRequest {
  title: string;
  message: string;
  confirm: string;
  danger: boolean;
  input?: PromptInput;
  answer: (value: boolean | string | null) => void;
}

interface ConfirmState {
  request: ConfirmRequest | null;
  ask(request: ConfirmRequest): void;
  answer(value: boolean | string | null): void;
}

export const useConfirmStore = create<ConfirmState>()((set, get) => ({
  request: null,
  ask(request) {
    // A question that another replaces is answered as cancelled, so its caller never hangs.
    const replaced = get().request;
    set({ request });
    replaced?.answer(replaced.input ? null : false);
  },
  answer(value) {
    const request = get().request;
    if (!request) return;
    set({ request: null });
    request.answer(value);
  },
}));

export function confirm(title: string, message: string, confirmLabel: string, danger = false): Promise<boolean> {
  return new Promise((resolve) =>
    useConfirmStore.getState().ask({ title, message, confirm: confirmLabel, danger, answer: (value) => resolve(value === true) }),
  );
}

export function prompt(
  title: string,
  message: string,
  confirmLabel: string,
  danger: boolean,
  input: PromptInput,
): Promise<string | null> {
  return new Promise((resolve) =>
    useConfirmStore.getState().ask({
      title, message, confirm: confirmLabel, danger, input,
      answer: (value) => resolve(typeof value === "string" ? value : null),
    }),
  );
}
