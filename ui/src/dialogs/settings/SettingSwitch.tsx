// An on/off control: a button with the switch role whose knob slides over when it is on.
export interface SettingSwitchProps {
  on: boolean;
  label: string; // read by assistive technology; the row shows the same text beside it
  onClick: () => void;
}

export function SettingSwitch({ on, label, onClick }: SettingSwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      className={on ? "st-switch on" : "st-switch"}
      onClick={onClick}
    >
      <span className="st-switch-knob" />
    </button>
  );
}
