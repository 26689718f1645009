/** The item screen; its content comes with the library screens. */
export default function ItemScreen() {
  return <section className="screen item-screen" />;
}
