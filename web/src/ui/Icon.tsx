import { createElement, type CSSProperties } from "react";
import { iconPaths } from "./iconPaths";

export interface IconProps {
  name: string;
  size?: number;
  className?: string;
  style?: CSSProperties;
  strokeWidth?: number;
}

export function Icon({ name, size = 20, className, style, strokeWidth = 1.8 }: IconProps) {
  const nodes = iconPaths[name] ?? iconPaths.info;
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      className={className}
      style={style}
    >
      {nodes.map(([tag, { children, ...attrs }], i) => createElement(tag, { key: i, ...attrs }, children))}
    </svg>
  );
}
