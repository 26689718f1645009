/** The hub screen; its content comes with the library screens. */
export default function HubScreen() {
  return <section className="screen hub-screen" />;
}
