// The page root: boots the page, owns the state that several screens share, follows the game's
// events and chooses what fills the window. Every native call goes through `api`.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { AnimatePresence, LazyMotion, m } from "framer-motion";
import { api, fileSrcUrl } from "./api";
import { isVideoFile } from "./media";
import { prepareBackground } from "./screens/backgroundMedia";
import { applyTheme, chooseColours } from "./theme";
import type { AuthState, BackgroundEntry, GameProgress, Settings, SkinState, StoreShape, UserTheme } from "./types";
import { onDemand, WhenLoaded } from "./dialogs/onDemand";
import { rejectionText } from "./dialogs/settings/rejection";
import { BootSplash } from "./screens/BootSplash";
import { HomeHero } from "./screens/HomeHero";
import { LoginScreen } from "./screens/LoginScreen";
import { PlayBar, type GameState } from "./screens/PlayBar";
import { serverById } from "./screens/servers";
import { SideBar } from "./screens/SideBar";
import { TitleBar } from "./screens/TitleBar";
import { Toast } from "./screens/Toast";
import { UpdateBanner, type UpdateOffer } from "./screens/UpdateBanner";
import { useDecorationsRest } from "./home/decorRest";

export type DialogName = "skin" | "settings" | "backgrounds" | "workshop";

export const TOAST_MS = 6000;

const PREPARING: GameProgress = { stage: "Подготовка", file: null, done: 0, total: 1, speed: 0 };

// How long the splash waits for the login screen's picture before the screen shows without it.
export const LOGIN_PICTURE_WAIT_MS = 3000;

function ignore(): void {}

// The screens' animation code arrives on its own, right after the entry script: the first screen
// after the splash is shown finished (without an entrance), so nothing waits for it.
const loadMotionFeatures = () => import("./motionFeatures").then((module) => module.default);

// The dialogs' code arrives when a dialog is first opened: the start runs only the splash's and the
// first screen's.
const dialogCode = {
  skin: onDemand(() => import("./dialogs/ProfileSkinModal")),
  settings: onDemand(() => import("./dialogs/SettingsModal")),
  backgrounds: onDemand(() => import("./dialogs/BackgroundDock")),
  workshop: onDemand(() => import("./dialogs/WorkshopModal")),
};

// Shown when a dialog's code does not arrive; the dialog stays closed and opens again on the next try.
export const DIALOG_LOAD_ERROR = "Не удалось открыть окно";

// The boot's first call may leave before the page's first render (`askStoreEarly`, from the entry
// script): its answer is then back by the time the splash has been drawn. The boot takes it once.
let earlyStore: Promise<StoreShape> | null = null;

export function askStoreEarly(): void {
  if (earlyStore) return;
  earlyStore = api.store.get();
  // Its rejection is the boot's to show; until the boot awaits it, it counts as handled.
  earlyStore.catch(ignore);
}

// The page loaded again in the same window after its web process ended (a crash, the system's memory
// killer): the launcher adds this fragment, and the player is told once the first screen is up.
export const PAGE_AGAIN_FRAGMENT = "#web-process-ended";
export const PAGE_AGAIN_NOTICE =
  "Страница лаунчера перезапущена после сбоя. То, что было на экране, не показывается, пока вы не выберете это снова";

// Whether this load is one after the web process ended; the fragment is taken off, so a later look
// does not find it again.
function loadedAgain(): boolean {
  if (typeof window === "undefined" || window.location.hash !== PAGE_AGAIN_FRAGMENT) return false;
  window.history.replaceState(null, "", window.location.pathname + window.location.search);
  return true;
}

// What the page shows by itself: the chosen background unless the web view had it when its process
// ended (it waits for the player to pick it again), else the first one that is not held.
function firstShown(list: readonly BackgroundEntry[]): BackgroundEntry | undefined {
  return list.find((b) => !b.held);
}

// Whether the launcher is still measuring the chosen background (a video): a failed call says no.
function chosenPending(id: string): Promise<boolean> {
  return api.backgrounds.pending(id).then(
    (pending) => pending === true,
    () => false,
  );
}

function takeStoreReply(): Promise<StoreShape> {
  const early = earlyStore;
  earlyStore = null;
  return early ?? api.store.get();
}

export function App() {
  return (
    <LazyMotion features={loadMotionFeatures}>
      <Launcher />
    </LazyMotion>
  );
}

function Launcher() {
  const [storeSnapshot, setStoreSnapshot] = useState<StoreShape | null>(null);
  const [skinState, setSkinState] = useState<SkinState | null>(null);
  const [backgroundList, setBackgroundList] = useState<BackgroundEntry[]>([]);
  // How many times the launcher has said that the background list changed.
  const [backgroundsHeard, setBackgroundsHeard] = useState(0);
  // The chosen background's id once the launcher has said it is not a video it is still measuring:
  // until then a chosen background that is not listed is waited for, and no other one is shown.
  const [choiceSettled, setChoiceSettled] = useState<string | null>(null);
  // How many lists have been read: a list read again after "backgrounds:changed" may equal the last.
  const [listsRead, setListsRead] = useState(0);
  const [serverId, setServerId] = useState("create");
  const [openDialog, setOpenDialog] = useState<DialogName | null>(null);
  const [gameState, setGameState] = useState<GameState>("idle");
  const [progress, setProgress] = useState<GameProgress | null>(null);
  const [toastText, setToastText] = useState<string | null>(null);
  const [session, setSession] = useState<AuthState | null>(null);
  const [booting, setBooting] = useState(true);
  // The splash still covers the first screen: the login screen is drawn under it while its picture
  // is fetched and decoded, and shown once the picture is ready.
  const [covered, setCovered] = useState(false);
  const [updateOffer, setUpdateOffer] = useState<UpdateOffer | null>(null);
  const [updateInstalling, setUpdateInstalling] = useState(false);
  // The particle layers and the hero's motion hold still while the game runs or the window is hidden.
  useDecorationsRest(gameState === "running");

  const [bootError, setBootError] = useState<string | null>(null);
  // One log-out at a time: further clicks while the first waits for its answer do nothing.
  const [loggingOut, setLoggingOut] = useState(false);
  const loggingOutNow = useRef(false);
  const showRejection = useCallback((reason: unknown) => setToastText(rejectionText(reason)), []);

  const refreshBackgrounds = useCallback(() => {
    api.backgrounds.list().then((list) => {
      setBackgroundList(list);
      setListsRead((read) => read + 1);
    }, ignore);
  }, []);

  // Sign-in, registration and a restored session write the account's nick into the stored settings
  // on the native side; the store is read again so the dialogs show what was stored. A failure keeps
  // the snapshot the page has.
  const reloadStore = useCallback(() => {
    api.store.get().then(setStoreSnapshot, ignore);
  }, []);

  const signedIn = useCallback(
    (auth: AuthState) => {
      setSession(auth);
      reloadStore();
    },
    [reloadStore],
  );

  // Boot and the game events, once per page load. The subscriptions cannot be removed, so the
  // guard also holds through the development build's second mount. A layout effect: the first calls
  // leave before the splash is painted, not after, so their answers come back while it paints.
  const booted = useRef(false);
  useLayoutEffect(() => {
    if (booted.current) return;
    booted.current = true;

    const boot = async () => {
      const store = await takeStoreReply();
      setStoreSnapshot(store);
      setServerId(store.lastServer);
      api.skin.get().then(setSkinState, ignore);
      const listed = api.backgrounds.list().then(
        (list) => {
          setBackgroundList(list);
          return list;
        },
        () => [] as BackgroundEntry[],
      );
      // A restore whose save failed (a full disk, a read-only store) does not stop the start: the
      // launcher went on in memory with what the account server said, so the store tells whether the
      // session holds, and the player is told once the first screen is up.
      let notice: string | null = loadedAgain() ? PAGE_AGAIN_NOTICE : null;
      const restored = await api.auth.restore().catch(async (reason: unknown) => {
        notice = rejectionText(reason);
        return api.store.get().then(
          (held) => held.auth ?? null,
          () => null,
        );
      });
      const tell = () => {
        if (notice !== null) setToastText(notice);
      };
      const checkForUpdate = () =>
        api.app.updateCheck().then((check) => {
          if (check?.available === true && check.info) {
            setUpdateOffer({ version: check.info.version, notes: check.info.notes ?? "" });
          }
        }, ignore);
      if (!restored) {
        // The login screen comes up together with its picture, never with the placeholder first:
        // the splash stays while the picture is fetched and decoded (for a bounded time). The
        // screen itself is drawn under the splash while the picture decodes; not before the data
        // URL is here, so that the decoding starts first. The picture is asked first: the native
        // side answers calls in turn, and it is what the screen waits for.
        const list = await listed;
        const chosenId = store.settings.backgroundId;
        let shown = list.find((b) => b.id === chosenId);
        if (shown?.held) {
          shown = firstShown(list);
        } else if (!shown && !(await chosenPending(chosenId))) {
          setChoiceSettled(chosenId);
          shown = firstShown(list);
        }
        const picture = shown ? prepareBackground(shown.file, isVideoFile(shown.file), LOGIN_PICTURE_WAIT_MS) : null;
        checkForUpdate();
        if (picture) await picture.fetched;
        setSession(null);
        setCovered(picture !== null);
        setBooting(false);
        if (picture) {
          await picture.ready;
          setCovered(false);
        }
        tell();
        return;
      }
      checkForUpdate();
      setSession(restored);
      setBooting(false);
      tell();
      reloadStore();
    };
    // Without the store there is nothing to show: the splash stays with the error on it, under the
    // title bar, so the frameless window can still be closed.
    boot().catch((e: unknown) => setBootError(rejectionText(e)));

    api.game.onProgress((payload) => {
      setProgress(payload);
      setGameState((state) => (state === "running" ? "running" : "working"));
    });
    api.game.onState((payload) => {
      setGameState(payload === "running" ? "running" : "idle");
      setProgress(null);
    });
    api.game.onExit(() => setGameState("idle"));
    api.game.onError((message) => {
      setGameState("idle");
      setProgress(null);
      setToastText(message);
    });
    // A background video measured after a listing joins the list: the page lists again, and so do
    // the open dialogs that show the list.
    api.backgrounds.onChanged(() => {
      refreshBackgrounds();
      setBackgroundsHeard((heard) => heard + 1);
    });
  }, [refreshBackgrounds, reloadStore]);

  // The colours follow the user theme, else the current background's category.
  const settings: Settings | undefined = storeSnapshot?.settings;
  const haveStore = storeSnapshot !== null;

  // A chosen background that is not listed may be a video the launcher is still measuring: the page
  // asks, and shows no other background while it is (the launcher says "backgrounds:changed" once it is
  // done, and the list is read again). Asked again at every new list; only the latest answer counts.
  const choiceAsked = useRef(0);
  const chosenId = settings?.backgroundId;
  useEffect(() => {
    if (chosenId === undefined || backgroundList.some((b) => b.id === chosenId)) return;
    const asked = ++choiceAsked.current;
    chosenPending(chosenId).then((pending) => {
      if (!pending && asked === choiceAsked.current) setChoiceSettled(chosenId);
    });
  }, [chosenId, backgroundList, listsRead]);
  useEffect(() => {
    if (!settings) return;
    applyTheme(chooseColours(settings.userTheme, settings.backgroundId, backgroundList));
    // Only these inputs choose the colours; other settings changes leave them as they are.
  }, [haveStore, settings?.userTheme, settings?.backgroundId, backgroundList]);

  // One toast; a newer text restarts the clock, the same text again does not.
  useEffect(() => {
    if (toastText === null) return;
    const timer = setTimeout(() => setToastText(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toastText]);

  // A refused change leaves the page with what the launcher holds, read again.
  const updateSettings = useCallback(
    async (patch: Partial<Settings>) => {
      let next: Settings;
      try {
        next = await api.store.setSettings(patch);
      } catch (reason) {
        reloadStore();
        throw reason;
      }
      setStoreSnapshot((store) => (store ? { ...store, settings: next } : store));
    },
    [reloadStore],
  );

  const setUserTheme = (theme: UserTheme | null) =>
    setStoreSnapshot((store) => (store ? { ...store, settings: { ...store.settings, userTheme: theme } } : store));

  const startGame = async () => {
    setGameState("working");
    setProgress(PREPARING);
    // Launch failures come back as a soft reply; a rejection is shown the same way with its text.
    let failure: string;
    try {
      const reply = await api.game.launch();
      if (reply?.ok === true) return;
      failure = reply?.error || "Не удалось запустить игру";
    } catch (e) {
      failure = rejectionText(e) || "Не удалось запустить игру";
    }
    setGameState("idle");
    setProgress(null);
    setToastText(failure);
  };

  const logOut = async () => {
    if (loggingOutNow.current) return;
    loggingOutNow.current = true;
    setLoggingOut(true);
    try {
      await api.auth.logout();
      setSession(null);
    } catch (reason) {
      // The session stays, in the file and in memory: the player is still signed in.
      showRejection(reason);
    } finally {
      loggingOutNow.current = false;
      setLoggingOut(false);
    }
  };

  const installUpdate = async () => {
    setUpdateInstalling(true);
    try {
      // On success the launcher ends; the page has nothing left to do.
      await api.app.updateInstall();
    } catch (e) {
      setToastText(String(e));
      setUpdateInstalling(false);
    }
  };

  // The title bar is there from the first frame, above the splash, so the frameless window can be
  // moved and closed while the start waits (a slow account server, say). It keeps its place, as the
  // splash keeps its own while it covers the first screen (its bar runs on without a jump).
  if (bootError !== null || booting || !storeSnapshot || !settings) {
    return (
      <>
        <div className="shell">
          <TitleBar />
        </div>
        <BootSplash cover error={bootError} />
      </>
    );
  }

  const server = serverById(serverId);
  const chosen = backgroundList.find((b) => b.id === settings.backgroundId);
  const background = chosen?.held
    ? firstShown(backgroundList) ?? null
    : chosen ?? (choiceSettled === settings.backgroundId ? firstShown(backgroundList) ?? null : null);
  const backgroundSrc = background ? fileSrcUrl(background.file) : null;
  const closeDialog = () => setOpenDialog(null);
  const dialogFailed = () => {
    setOpenDialog(null);
    setToastText(DIALOG_LOAD_ERROR);
  };

  return (
    <>
      <div className="shell">
        {/* The keyboard goes as the eye does: the title bar, the banner just below it (drawn fixed,
            so its place here moves nothing), then the screen, its side bar before its content. */}
        <TitleBar />
        {updateOffer && (
          <UpdateBanner
            offer={updateOffer}
            installing={updateInstalling}
            onInstall={() => void installUpdate()}
            onDismiss={() => setUpdateOffer(null)}
          />
        )}
        {/* The first screen after the splash is there at once, finished; later changes animate. */}
        <AnimatePresence mode="wait" initial={false}>
          {session ? (
            <m.div
              key="home"
              className="body"
              initial={{ opacity: 0, x: -10 }}
              animate={{ opacity: 1, x: 0 }}
              exit={{ opacity: 0 }}
              transition={{ duration: 0.28, ease: "easeOut" }}
            >
              <SideBar
                serverId={server.id}
                skinPngBase64={skinState?.pngBase64 ?? null}
                onSelect={(id) => {
                  setServerId(id);
                  api.app.setLastServer(id).catch(showRejection);
                }}
                onProfile={() => setOpenDialog("skin")}
                onLogout={() => void logOut()}
                loggingOut={loggingOut}
              />
              <main className="stage">
                <HomeHero
                  server={server}
                  backgroundSrc={backgroundSrc}
                  backgroundId={background?.id ?? null}
                  backgroundPath={background?.file ?? null}
                  nick={session.nick}
                  memoryMb={settings.memoryMb}
                >
                  <PlayBar
                    gameState={gameState}
                    progress={progress}
                    onPlay={() => void startGame()}
                    onSettings={() => setOpenDialog("settings")}
                    onBackgrounds={() => setOpenDialog("backgrounds")}
                    onWorkshop={() => setOpenDialog("workshop")}
                  />
                </HomeHero>
              </main>
            </m.div>
          ) : (
            <m.div
              key="login"
              className="view-switch"
              aria-hidden={covered || undefined}
              initial={{ opacity: 0 }}
              animate={{ opacity: 1 }}
              exit={{ opacity: 0, scale: 0.99 }}
              transition={{ duration: 0.22, ease: "easeOut" }}
            >
              <LoginScreen
                backgroundSrc={backgroundSrc}
                backgroundPath={background?.file ?? null}
                version={server.version}
                onSignedIn={signedIn}
              />
            </m.div>
          )}
        </AnimatePresence>

        {openDialog === "skin" && session && (
          <WhenLoaded code={dialogCode.skin} onFailed={dialogFailed}>
            {({ ProfileSkinModal }) => (
              <ProfileSkinModal
                skinState={skinState}
                nickname={settings.nickname}
                nick={session.nick}
                onChange={setSkinState}
                onClose={closeDialog}
              />
            )}
          </WhenLoaded>
        )}
        {openDialog === "settings" && (
          <WhenLoaded code={dialogCode.settings} onFailed={dialogFailed}>
            {({ SettingsModal }) => (
              <SettingsModal settings={settings} onChange={updateSettings} onClose={closeDialog} />
            )}
          </WhenLoaded>
        )}
        {openDialog === "backgrounds" && (
          <WhenLoaded code={dialogCode.backgrounds} onFailed={dialogFailed}>
            {({ BackgroundDock }) => (
              <BackgroundDock
                backgroundId={settings.backgroundId}
                listChanges={backgroundsHeard}
                scene={settings.scene}
                onApply={(id) => {
                  refreshBackgrounds();
                  updateSettings({ backgroundId: id }).catch(showRejection);
                }}
                onScene={(scene) => void updateSettings({ scene }).catch(showRejection)}
                onClose={() => {
                  refreshBackgrounds();
                  closeDialog();
                }}
                onRefused={showRejection}
              />
            )}
          </WhenLoaded>
        )}
        {openDialog === "workshop" && session && (
          <WhenLoaded code={dialogCode.workshop} onFailed={dialogFailed}>
            {({ WorkshopModal }) => (
              <WorkshopModal
                userTheme={settings.userTheme ?? null}
                listChanges={backgroundsHeard}
                nick={session.nick}
                onApply={setUserTheme}
                onReset={() => setUserTheme(null)}
                onClose={closeDialog}
              />
            )}
          </WhenLoaded>
        )}

        {toastText !== null && <Toast text={toastText} />}
      </div>
      {covered ? <BootSplash cover /> : null}
    </>
  );
}
