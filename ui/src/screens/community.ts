// The community's own names that the page shows or keeps.
export const SITE_DOMAIN = "velmoran.net";
export const GAME_SERVER_HOST = "play.velmoran.net";
