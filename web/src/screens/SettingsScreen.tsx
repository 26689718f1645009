/** The settings screen; its content comes with the library screens. */
export default function SettingsScreen() {
  return <section className="screen settings-screen" />;
}
