// The animation features of the screens' motion elements (transitions, exits), their own chunk:
// the first screen after the splash shows finished without them, and they arrive right after.
export { domAnimation as default } from "framer-motion";
