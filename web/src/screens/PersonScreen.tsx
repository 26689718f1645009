/** The person screen; its content comes with the library screens. */
export default function PersonScreen() {
  return <section className="screen person-screen" />;
}
