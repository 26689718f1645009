/** The home screen; its content comes with the library screens. */
export default function HomeScreen() {
  return <section className="screen home-screen" />;
}
