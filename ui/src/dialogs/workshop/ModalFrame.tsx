// The frame of a centred modal dialog: always open while rendered, focus kept inside the panel;
// Escape, a press outside the panel and the close button all call onClose.
import * as Dialog from "@radix-ui/react-dialog";
import { motion } from "framer-motion";
import { X } from "lucide-react";
import type { ReactNode } from "react";
import { useReturnFocus } from "../useDialogFocus";

const EASE_OUT_QUINT = [0.22, 1, 0.36, 1] as const;

export interface ModalFrameProps {
  title: string;
  size?: "wide" | "xwide";
  onClose: () => void;
  children: ReactNode;
}

export function ModalFrame({ title, size, onClose, children }: ModalFrameProps) {
  // Radix gives the focus back only to its own trigger; this dialog is opened by other means.
  useReturnFocus();
  return (
    <Dialog.Root
      open
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay asChild>
          <motion.div
            className="modal-veil"
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            transition={{ duration: 0.18 }}
          />
        </Dialog.Overlay>
        <div className="modal-center">
          <Dialog.Content asChild aria-describedby={undefined}>
            <motion.div
              className={size ? `modal ${size}` : "modal"}
              initial={{ opacity: 0, scale: 0.96, y: 12 }}
              animate={{ opacity: 1, scale: 1, y: 0 }}
              transition={{ duration: 0.2, ease: EASE_OUT_QUINT }}
            >
              <div className="modal-head">
                <Dialog.Title className="modal-title">{title}</Dialog.Title>
                <Dialog.Close className="icon-btn modal-close" aria-label="Закрыть">
                  <X size={12} strokeWidth={1.4} />
                </Dialog.Close>
              </div>
              <div className="modal-body">{children}</div>
            </motion.div>
          </Dialog.Content>
        </div>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
