// The narrow column of the home screen: the server chips at the top, the player's avatar and the
// log-out button at the bottom.
import * as Tooltip from "@radix-ui/react-tooltip";
import { LayoutGrid, LoaderCircle, LogOut } from "lucide-react";
import { SERVERS } from "./servers";
import { DEFAULT_SKIN_BASE64 } from "./defaultSkin";

export interface SideBarProps {
  serverId: string;
  skinPngBase64: string | null;
  onSelect: (id: string) => void;
  onProfile: () => void;
  onLogout: () => void;
  // A log-out is under way: the button shows it and takes no further clicks.
  loggingOut?: boolean;
}

// The face of a 64 × 64 skin is the 8 × 8 square at (8, 8): the picture drawn eight times the box's
// size and shifted by one seventh of the overhang.
export function faceStyle(pngBase64: string | null) {
  return {
    backgroundImage: `url("data:image/png;base64,${pngBase64 || DEFAULT_SKIN_BASE64}")`,
    backgroundSize: "800% 800%",
    backgroundPosition: "14.2857% 14.2857%",
    imageRendering: "pixelated" as const,
  };
}

export function SideBar({ serverId, skinPngBase64, onSelect, onProfile, onLogout, loggingOut = false }: SideBarProps) {
  return (
    <aside className="sidebar" aria-label="Серверы и профиль">
      <Tooltip.Provider>
        <div className="sidebar-servers">
          {SERVERS.map((server) => (
            <Tooltip.Root key={server.id}>
              <Tooltip.Trigger asChild>
                <button
                  type="button"
                  className={server.id === serverId ? "server-chip active" : "server-chip"}
                  aria-label={server.name}
                  aria-pressed={server.id === serverId}
                  onClick={() => onSelect(server.id)}
                >
                  <LayoutGrid size={18} />
                </button>
              </Tooltip.Trigger>
              <Tooltip.Portal>
                <Tooltip.Content className="side-tip" sideOffset={8}>
                  {server.name}
                  <Tooltip.Arrow className="side-tip-arrow" />
                </Tooltip.Content>
              </Tooltip.Portal>
            </Tooltip.Root>
          ))}
        </div>
      </Tooltip.Provider>
      <div className="avatar-wrap">
        <button type="button" className="avatar" aria-label="Профиль и скин" onClick={onProfile}>
          <span className="avatar-face" style={faceStyle(skinPngBase64)} />
        </button>
        <button
          type="button"
          className="avatar-logout"
          aria-label="Выйти"
          aria-busy={loggingOut}
          aria-disabled={loggingOut}
          onClick={loggingOut ? undefined : onLogout}
        >
          {loggingOut ? <LoaderCircle size={16} className="spin" /> : <LogOut size={16} />}
        </button>
      </div>
    </aside>
  );
}
