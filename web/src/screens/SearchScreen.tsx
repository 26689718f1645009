/** The search screen; its content comes with the library screens. */
export default function SearchScreen() {
  return <section className="screen search-screen" />;
}
