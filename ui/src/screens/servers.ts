// The servers the launcher plays on. The home screen's chips and chips' tooltips, the hero's and the
// login screen's version chip read this list.
import { GAME_SERVER_HOST } from "./community";

export interface Server {
  id: string;
  tag: string;
  name: string;
  subtitle: string;
  description: string;
  address: string;
  version: string;
}

export const SERVERS: readonly Server[] = [
  {
    id: "create",
    tag: "CREATE-СЕРВЕР",
    name: "Velmoran Community",
    subtitle: "— Индустриальная сборка",
    description:
      "Развивайте мастерскую, соединяйте конвейеры, железнодорожные депо и надёжные механизмы Create в единую производственную систему.",
    address: GAME_SERVER_HOST,
    version: "1.21.1",
  },
];

// The entry with this id; an id that names no server (an empty stored one, say) gives the first.
export function serverById(id: string): Server {
  return SERVERS.find((s) => s.id === id) ?? SERVERS[0];
}
